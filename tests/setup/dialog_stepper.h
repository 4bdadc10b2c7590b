#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

// Drives a modal dialog from inside its own event loop: calls `step` every
// 20 ms until it returns true. Past the deadline the dialog is rejected, so
// a wizard that never reaches the expected state fails the test instead of
// hanging it; timed_out() then tells. Copies share their state.
class DialogStepper {
  public:
    DialogStepper() = default;
    DialogStepper(QDialog* dialog, std::function<bool()> step, int timeout_ms = 30000)
        : _timed_out(std::make_shared<bool>(false)) {
        auto* timer = new QTimer(dialog);
        const QDeadlineTimer deadline(timeout_ms);
        auto timed_out = _timed_out;
        QObject::connect(timer, &QTimer::timeout, dialog,
                         [timer, dialog, step, deadline, timed_out] {
                             if (step()) {
                                 timer->stop();
                             } else if (deadline.hasExpired()) {
                                 timer->stop();
                                 *timed_out = true;
                                 dialog->reject();
                             }
                         });
        timer->start(20);
    }
    bool timed_out() const { return _timed_out && *_timed_out; }

  private:
    std::shared_ptr<bool> _timed_out;
};
