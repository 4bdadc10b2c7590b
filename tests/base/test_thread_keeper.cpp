#include "base/thread_keeper.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <thread>

namespace {

// A thread that runs until `go` is released, then ends at once.
class Gated : public QThread {
  public:
    explicit Gated(QSemaphore* go) : _go(go) {}

  protected:
    void run() override {
        if (_go) _go->acquire();
    }

  private:
    QSemaphore* _go;
};

enum class State { NeverStarted, Running, InFinish, Finished };

}  // namespace

Q_DECLARE_METATYPE(State)

class TestThreadKeeper : public QObject {
    Q_OBJECT

  private slots:
    // Adopted in every state around its end, a thread is deleted once it
    // has finished, and never while it runs.
    void adopt_at_any_state_data() {
        QTest::addColumn<State>("state");
        QTest::newRow("never started") << State::NeverStarted;
        QTest::newRow("running") << State::Running;
        QTest::newRow("inside its finishing step") << State::InFinish;
        QTest::newRow("finished") << State::Finished;
    }

    void adopt_at_any_state() {
        QFETCH(State, state);
        QSemaphore go;
        QSemaphore in_finish;
        QSemaphore leave_finish;
        auto* thread = new Gated(&go);
        // Holds the thread inside its finishing step: `finished` is emitted
        // there, on the thread itself.
        if (state == State::InFinish) {
            connect(
                thread, &QThread::finished, thread,
                [&in_finish, &leave_finish] {
                    in_finish.release();
                    leave_finish.acquire();
                },
                Qt::DirectConnection);
        }
        QPointer<QThread> watch = thread;
        if (state != State::NeverStarted) thread->start();
        std::thread releaser;
        switch (state) {
            case State::NeverStarted:
            case State::Running:
                break;
            case State::InFinish:
                go.release();
                in_finish.acquire();
                // Deleting a thread inside its finishing step waits for that
                // step to end, so it must be let go from elsewhere.
                releaser = std::thread([&leave_finish] {
                    QThread::msleep(50);
                    leave_finish.release();
                });
                break;
            case State::Finished:
                go.release();
                QVERIFY(thread->wait(10000));
                break;
        }

        ThreadKeeper::adopt(thread);
        if (state == State::Running) {
            QVERIFY(watch);
            QVERIFY(watch->isRunning());
            QVERIFY(ThreadKeeper::running_count() >= 1);
            go.release();
        }
        QTRY_VERIFY(!watch);
        if (releaser.joinable()) releaser.join();
    }

    // Threads that end around the moment they are adopted, with the end
    // falling before, inside or after the adoption: none is left behind.
    void adopt_threads_ending_at_the_boundary() {
        QList<QPointer<QThread>> threads;
        for (int i = 0; i < 400; ++i) {
            auto* thread = new Gated(nullptr);
            threads << thread;
            thread->start();
            // A varying head start, so that ends fall all around the call.
            for (volatile int spin = 0; spin < (i % 20) * 500; ++spin) {
            }
            ThreadKeeper::adopt(thread);
        }
        for (const QPointer<QThread>& t : threads) QTRY_VERIFY(!t);
        QCOMPARE(ThreadKeeper::running_count(), 0);
    }
};

QTEST_MAIN(TestThreadKeeper)
#include "test_thread_keeper.moc"
