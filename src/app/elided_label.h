#pragma once

#include <QLabel>

// A one-line label that, when its room is short, draws its text shortened in
// the middle with "…" rather than cut off at the edge, so that both ends stay
// readable: a file name's extension and the unsaved mark after it. text()
// stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

    // What the label draws at its present width.
    QString shown_text() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
