/*
 * Adjusts three things a plain text editor does: what a copy carries, when a width change wraps
 * the text anew, and what happens to typing while read-only. Long documents get their resize in
 * two parts, the new size at once and the width change from a single-shot timer.
 */
#include "app/code_editor.h"

#include "editor/source_session.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTimer>

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent), _rewrap(new QTimer(this)) {
    _rewrap->setSingleShot(true);
    _rewrap->setInterval(kSettleMs);
    connect(_rewrap, &QTimer::timeout, this, [this] {
        // A width that differs from the last one lays the text out anew.
        QResizeEvent settled(size(), QSize(-1, -1));
        QPlainTextEdit::resizeEvent(&settled);
    });
}

QMimeData* CodeEditor::createMimeDataFromSelection() const {
    if (!_session || !_session->long_lines_shown_in_pieces())
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor c = textCursor();
    auto* data = new QMimeData;
    // The selection's start is never past its end, whichever way the user selected.
    data->setText(_session->text_between(c.selectionStart(), c.selectionEnd()));
    return data;
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    const bool wider_or_narrower = event->oldSize().width() != event->size().width();
    if (!wider_or_narrower || lineWrapMode() == NoWrap ||
        document()->blockCount() < kSettledWrapFrom) {
        QPlainTextEdit::resizeEvent(event);
        return;
    }
    // Scroll bars follow the new size now, the wrapping once it settles.
    QResizeEvent same_width(event->size(), QSize(event->size().width(), event->oldSize().height()));
    QPlainTextEdit::resizeEvent(&same_width);
    // Each start() begins the 200 ms again, so steps closer together than that wrap the text once,
    // after the last.
    _rewrap->start();
}

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    QPlainTextEdit::keyPressEvent(event);
    const bool typed = !event->text().isEmpty() &&
                       (event->text().at(0).isPrint() || event->key() == Qt::Key_Return ||
                        event->key() == Qt::Key_Enter);
    // Shift still counts as typing, so Shift+A is reported, while Ctrl+C is a command and is not.
    if (isReadOnly() && typed && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        emit typing_refused();
}
