#pragma once

#include <QFrame>

class QPushButton;

// The wizard's bottom row: Back on the left, the forward button on the right.
// The page on show sets the forward button's text and whether either button
// can be used; the wizard decides what they do.
class WizardFooter : public QFrame {
    Q_OBJECT
  public:
    explicit WizardFooter(QWidget* parent = nullptr);

    QPushButton* back() const { return _back; }
    QPushButton* next() const { return _next; }

    // The forward button's look on a page: its text and whether it can be used.
    void set_next(const QString& text, bool enabled);

  private:
    QPushButton* _back;
    QPushButton* _next;
};
