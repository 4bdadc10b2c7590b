#pragma once

class QThread;

// Keeps background threads alive until their run has returned: destroying a
// running QThread aborts the process. Owners that go away before their thread
// ends (a dismissed wizard, a closing window) hand the thread over here.
class ThreadKeeper {
  public:
    // Takes ownership: the thread is deleted once it has finished (at once
    // when it already has). The thread must have no QObject parent.
    static void adopt(QThread* thread);

    // For process exit, once whatever the threads wait on has been told to
    // end: waits up to wait_ms for the adopted threads. Threads still running
    // after that are left to the operating system, never destroyed.
    static void shutdown(int wait_ms);

    static int running_count();
};
