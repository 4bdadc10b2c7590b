#pragma once

#include <QPlainTextEdit>

class SourceSession;

// The source editor. A copy or drag of a line shown in pieces carries the
// line as the file has it, without the pieces' boundaries; a key that would
// type while the editor takes none is reported, so that it is not lost
// without a sign.
class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CodeEditor(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
    void set_session(const SourceSession* session) { _session = session; }

  signals:
    void typing_refused();

  protected:
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    const SourceSession* _session = nullptr;
};
