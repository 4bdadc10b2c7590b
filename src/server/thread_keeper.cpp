/*
 * Keeps worker threads alive after their owner lets go of them, so that nobody has to block on a
 * slow one. A running thread deletes itself once it finishes, which turns its guarded entry in the
 * mutex-protected list null.
 */
#include "server/thread_keeper.h"

#include "server/http_client.h"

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
    if (!thread->isRunning()) {  // finished, or never started
        delete thread;
        return;
    }
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QMutexLocker lock(&g_mutex);
    g_threads.removeAll(nullptr);
    g_threads.append(thread);
}

void ThreadKeeper::shutdown(int wait_ms) {
    HttpClient::abort_all();
    QList<QPointer<QThread>> threads;
    {
        // Copied so that the waits below run without the mutex and adopt() is not held up
        // meanwhile.
        QMutexLocker lock(&g_mutex);
        threads = g_threads;
    }
    // One deadline is shared: with 2000 ms, a first thread taking 1500 leaves 500 for the rest.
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
