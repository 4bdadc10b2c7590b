#pragma once

#include <QPlainTextEdit>

class SourceSession;

class QTimer;

// The source editor. A copy or drag of a line shown in pieces carries the
// line as the file has it, without the pieces' boundaries; a key that would
// type while the editor takes none is reported, so that it is not lost
// without a sign.
//
// When its width changes, Qt's plain-text layout clears the layout of every
// line, some 100 ms for half a million lines (twice that the first time,
// when it gives each line a layout of its own). In a text of many lines the
// editor keeps wrapping at the width it had until a resize has settled, so
// that dragging the window's edge or the splitter costs that once, not at
// every step.
class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CodeEditor(QWidget* parent = nullptr);
    void set_session(const SourceSession* session) { _session = session; }

    // From this many lines, the wrapping width follows a resize once it has
    // settled: below, clearing the lines' layouts costs under 10 ms.
    static constexpr int kSettledWrapFrom = 50000;
    static constexpr int kSettleMs = 200;

  signals:
    void typing_refused();

  protected:
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    const SourceSession* _session = nullptr;
    QTimer* _rewrap = nullptr;
};
