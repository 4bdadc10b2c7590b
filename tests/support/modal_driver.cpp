#include "modal_driver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

ModalDriver::ModalDriver(std::function<void(QWidget*)> act, int timeout_ms, const char* class_name)
    : _done(std::make_shared<bool>(false)) {
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(timeout_ms);
    auto done = _done;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, done, act, class_name] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (!class_name || modal->inherits(class_name))) {
            timer->stop();
            timer->deleteLater();
            *done = true;
            const QPointer<QWidget> guard = modal;
            act(modal);
            // A check that failed inside `act` returned early and may have
            // left the dialog open: close it, so the test fails instead of
            // waiting in the dialog's loop until ctest kills it.
            if (QTest::currentTestFailed() && guard) {
                if (auto* dialog = qobject_cast<QDialog*>(guard.data()))
                    dialog->reject();
                else
                    guard->close();
            }
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}
