#include "modal_driver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

struct ModalDriver::State {
    Take take;
    Step step;
    QDeadlineTimer deadline;
    bool reject_at_deadline = false;
    QPointer<QWidget> dialog;
    bool done = false;
    bool timed_out = false;
    bool busy = false;  // a step that waits runs nested event loops
    // Owned here, so that the last copy of the driver stops it.
    QTimer timer;

    void tick();
    void close_dialog() {
        if (auto* d = qobject_cast<QDialog*>(dialog.data()))
            d->reject();
        else if (dialog)
            dialog->close();
    }
};

void ModalDriver::State::tick() {
    if (busy) return;
    timer.setInterval(20);
    if (!done) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !take(modal)) {
            if (deadline.hasExpired()) timer.stop();
            return;
        }
        done = true;
        dialog = modal;
    }
    if (!dialog || !dialog->isVisible()) {
        timer.stop();
        return;
    }
    busy = true;
    const bool finished = step(dialog);
    busy = false;
    if (QTest::currentTestFailed()) {
        // A check that failed inside the step returned early and may have
        // left the dialog open: close it, so the test fails instead of
        // waiting in the dialog's loop until ctest kills it.
        timer.stop();
        close_dialog();
    } else if (finished || !reject_at_deadline) {
        timer.stop();
    } else if (deadline.hasExpired()) {
        timer.stop();
        timed_out = true;
        close_dialog();
    }
}

ModalDriver::ModalDriver(std::function<void(QWidget*)> act, int timeout_ms, const char* class_name)
    : ModalDriver([class_name](QWidget* m) { return !class_name || m->inherits(class_name); },
                  [act](QWidget* m) {
                      act(m);
                      return true;
                  },
                  timeout_ms, false) {}

ModalDriver::ModalDriver(Take take, Step step, int timeout_ms, bool reject_at_deadline)
    : _state(std::make_shared<State>()) {
    State* state = _state.get();
    state->take = std::move(take);
    state->step = std::move(step);
    state->deadline = QDeadlineTimer(timeout_ms);
    state->reject_at_deadline = reject_at_deadline;
    QObject::connect(&state->timer, &QTimer::timeout, &state->timer, [state] { state->tick(); });
    // The first look comes with the first pass of the dialog's loop, before
    // anything it waits for can have arrived.
    state->timer.start(0);
}

bool ModalDriver::done() const {
    return _state->done;
}

bool ModalDriver::timed_out() const {
    return _state->timed_out;
}
