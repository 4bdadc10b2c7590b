#pragma once

#include <QWidget>

#include <functional>
#include <memory>

// Drives the next modal dialog from inside its own event loop, where a test
// that opened it cannot reach. It looks for QApplication::activeModalWidget()
// at the first pass of the loop, then every 20 ms.
//
// Whatever happens, the test goes on rather than hangs: a dialog that never
// opens is reported by missed(); a check that fails inside the action closes
// the dialog, so the failure is reported; a stepped dialog that has not come
// to its end by the deadline is rejected, and timed_out() says so. The driver
// stops looking once the last copy of it is gone, so a driver left waiting
// never acts on a later test's dialog.
class ModalDriver {
  public:
    // Calls `act` once with the next modal. With `class_name`, only a modal
    // that inherits that class is taken.
    explicit ModalDriver(std::function<void(QWidget*)> act, int timeout_ms = 5000,
                         const char* class_name = nullptr);

    // Calls `act` once with the next modal that is a T.
    template <typename T>
    static ModalDriver on(std::function<void(T*)> act, int timeout_ms = 5000) {
        const Step once = [act](QWidget* m) {
            act(static_cast<T*>(m));
            return true;
        };
        return ModalDriver(take<T>(), once, timeout_ms, false);
    }

    // Calls `step` with the next modal that is a T, and again every 20 ms
    // until it returns true or the dialog closes. A dialog still running at
    // the deadline (counted from now) is rejected.
    template <typename T>
    static ModalDriver stepping(std::function<bool(T*)> step, int timeout_ms = 40000) {
        return ModalDriver(
            take<T>(), [step](QWidget* m) { return step(static_cast<T*>(m)); }, timeout_ms, true);
    }

    // The modal was found and acted on.
    bool done() const;
    bool missed() const { return !done(); }
    // A stepped dialog was rejected at the deadline.
    bool timed_out() const;

  private:
    struct State;
    using Take = std::function<bool(QWidget*)>;
    using Step = std::function<bool(QWidget*)>;

    template <typename T>
    static Take take() {
        return [](QWidget* m) { return qobject_cast<T*>(m) != nullptr; };
    }

    ModalDriver(Take take, Step step, int timeout_ms, bool reject_at_deadline);

    std::shared_ptr<State> _state;
};
