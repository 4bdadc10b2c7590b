#include "app/code_editor.h"

#include "editor/source_session.h"

#include <QKeyEvent>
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

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    QPlainTextEdit::keyPressEvent(event);
    const bool typed = !event->text().isEmpty() &&
                       (event->text().at(0).isPrint() || event->key() == Qt::Key_Return ||
                        event->key() == Qt::Key_Enter);
    if (isReadOnly() && typed && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        emit typing_refused();
}
