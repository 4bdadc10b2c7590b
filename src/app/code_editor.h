#pragma once

#include <QPlainTextEdit>

class SourceSession;

// The source editor. A copy or drag of a line shown in pieces carries the
// line as the file has it, without the pieces' boundaries.
class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CodeEditor(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
    void set_session(const SourceSession* session) { _session = session; }

  protected:
    QMimeData* createMimeDataFromSelection() const override;

  private:
    const SourceSession* _session = nullptr;
};
