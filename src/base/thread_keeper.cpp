#include "base/thread_keeper.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace {

QMutex g_mutex;
QList<QPointer<QThread>> g_threads;

}  // namespace

void ThreadKeeper::adopt(QThread* thread) {
    if (!thread) return;
    thread->setParent(nullptr);
    // Connected before the check: isRunning() is true only until the thread
    // enters its finishing step, which emits `finished` afterwards, so a
    // running thread always delivers the deleteLater. A thread that is past
    // that point, or never started, is deleted here; QThread's destructor
    // lets one still inside its finishing step complete it first.
    //
    // The deletion is a queued call on the thread object rather than
    // deleteLater: a deferred delete posted from inside a nested event
    // dispatch waits for that level's loop to return, which under a test's
    // or a modal dialog's event processing can be never. Deleting the object
    // first drops the queued call with it. The call is made here, on this
    // thread, and only Qt carries it across: a call made on the finishing
    // thread hands its captures over inside Qt, where ThreadSanitizer
    // cannot see the ordering.
    QObject::connect(
        thread, &QThread::finished, thread, [thread] { delete thread; }, Qt::QueuedConnection);
    if (!thread->isRunning()) {
        delete thread;
        return;
    }
    QMutexLocker lock(&g_mutex);
    g_threads.removeAll(nullptr);
    g_threads.append(thread);
}

void ThreadKeeper::shutdown(int wait_ms) {
    QList<QPointer<QThread>> threads;
    {
        QMutexLocker lock(&g_mutex);
        threads = g_threads;
    }
    QDeadlineTimer deadline(wait_ms);
    for (const QPointer<QThread>& t : threads) {
        if (t) t->wait(deadline);
    }
}

int ThreadKeeper::running_count() {
    QMutexLocker lock(&g_mutex);
    int n = 0;
    for (const QPointer<QThread>& t : g_threads)
        if (t && t->isRunning()) ++n;
    return n;
}
