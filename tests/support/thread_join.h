#pragma once

#include <QThread>

#include <memory>
#include <mutex>

// QThread::wait() joins inside Qt, where ThreadSanitizer cannot see it: Qt's
// threads are detached and its locks are futexes in a library built without
// the sanitizer. What the thread did then looks unordered with what the test
// does after the wait, down to reusing the stack the thread object lived on.
// Made before start(), a ThreadJoin has the thread pass a standard mutex as
// the last step of its own (its finished signal), and takes that mutex once
// Qt's wait has returned.
class ThreadJoin {
  public:
    explicit ThreadJoin(QThread* thread) : _thread(thread) {
        QObject::connect(
            thread, &QThread::finished, thread,
            [m = _mutex] { std::lock_guard<std::mutex> lock(*m); }, Qt::DirectConnection);
    }

    bool wait(int timeout_ms) {
        if (!_thread->wait(timeout_ms)) return false;
        std::lock_guard<std::mutex> lock(*_mutex);
        return true;
    }

  private:
    QThread* _thread;
    std::shared_ptr<std::mutex> _mutex = std::make_shared<std::mutex>();
};
