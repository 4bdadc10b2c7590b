#include "app/code_editor.h"

#include "editor/source_session.h"

#include <QMimeData>
#include <QTextCursor>

QMimeData* CodeEditor::createMimeDataFromSelection() const {
    if (!_session || !_session->long_lines_shown_in_pieces())
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor c = textCursor();
    auto* data = new QMimeData;
    data->setText(_session->text_between(c.selectionStart(), c.selectionEnd()));
    return data;
}
