#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// Acts on the next modal dialog from inside its own event loop: polls for
// QApplication::activeModalWidget() and calls `act` with it once. When no
// modal opens within timeout_ms, `act` is never called and missed() says so,
// so a test fails instead of hanging.
class ModalDriver {
  public:
    // With `class_name`, only a modal that inherits that class is taken.
    explicit ModalDriver(std::function<void(QWidget*)> act, int timeout_ms = 5000,
                         const char* class_name = nullptr);
    bool done() const { return *_done; }
    bool missed() const { return !*_done; }

  private:
    std::shared_ptr<bool> _done;
};
