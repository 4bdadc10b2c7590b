#include "app/analysis_panel.h"

#include "app/button_keys.h"

#include "analysis/analysis_run.h"
#include "analysis/apply_fix_box.h"
#include "analysis/code_block.h"
#include "analysis/result_file.h"
#include "app/app_style.h"
#include "base/spoken_text.h"
#include "editor/source_session.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The running label and the finished badge text of each action.
QString action_label(Action action) {
    switch (action) {
        case Action::Explain:
            return QStringLiteral("Explanation");
        case Action::Fix:
            return QStringLiteral("Bug Fix");
        case Action::Review:
            return QStringLiteral("Code Review");
    }
    return {};
}

QString action_done_text(Action action) {
    return QStringLiteral("✅  ") + (action == Action::Fix      ? QStringLiteral("Fix")
                                    : action == Action::Review ? QStringLiteral("Review")
                                                               : action_label(action));
}

}  // namespace

AnalysisPanel::AnalysisPanel(AnalysisRun* run, SourceSession* source, QWidget* parent)
    : QWidget(parent), _run(run), _source(source) {
    progress_bar = new QProgressBar(this);
    progress_bar->setMaximumHeight(6);
    progress_bar->setRange(0, 0);
    progress_bar->setAccessibleName(QStringLiteral("Analysis running"));
    progress_bar->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("🤖  AI Analysis"), this);
    title->setStyleSheet(style::panel_title());
    head->addWidget(title);
    head->addStretch();
    status_badge = new QLabel(QStringLiteral("Waiting..."), this);
    status_badge->setStyleSheet(style::run_badge_waiting());
    head->addWidget(status_badge);
    auto* btn_copy = small_push_button(QStringLiteral("📋  Copy"), this);
    connect(btn_copy, &QPushButton::clicked, this, &AnalysisPanel::_copy_output);
    add_shortcut(btn_copy, QStringLiteral("Copy the analysis"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    head->addWidget(btn_copy);
    auto* btn_save = small_push_button(QStringLiteral("💾  Save"), this);
    connect(btn_save, &QPushButton::clicked, this, &AnalysisPanel::_save_output);
    add_shortcut(btn_save, QStringLiteral("Save the analysis"),
                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    head->addWidget(btn_save);
    layout->addLayout(head);

    output_view = new QTextEdit(this);
    output_view->setReadOnly(true);
    output_view->setAcceptRichText(false);
    output_view->setPlaceholderText(QStringLiteral(
        "Results will appear here...\n\nOn first launch, the wizard will automatically download "
        "the AI model."));
    output_view->setAccessibleName(QStringLiteral("AI analysis"));
    // Read-only: Tab has nothing to insert there, so it moves on.
    output_view->setTabChangesFocus(true);
    layout->addWidget(output_view);

    btn_apply = push_button(QStringLiteral("✅  Apply Corrected Code to Editor"), 38, this);
    btn_apply->setStyleSheet(style::apply_button());
    btn_apply->hide();
    connect(btn_apply, &QPushButton::clicked, this, &AnalysisPanel::_apply_fix);
    add_shortcut(btn_apply, QStringLiteral("Apply the corrected code to the editor"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    layout->addWidget(btn_apply);

    connect(_run, &AnalysisRun::text_ready, this, &AnalysisPanel::_on_chunk);
}

void AnalysisPanel::_set_status_badge(const QString& text, const QString& style) {
    status_badge->setText(text);
    status_badge->setAccessibleName(spoken_text(text));
    status_badge->setStyleSheet(style);
}

void AnalysisPanel::show_running(Action action) {
    output_view->clear();
    btn_apply->hide();
    progress_bar->show();
    _set_status_badge(QStringLiteral("⏳  %1...").arg(action_label(action)),
                      style::run_badge_running());
}

void AnalysisPanel::show_finished() {
    progress_bar->hide();
    _set_status_badge(action_done_text(_run->action().value_or(Action::Explain)),
                      style::run_badge_finished());
}

void AnalysisPanel::show_failed(const QString& message) {
    progress_bar->hide();
    output_view->setPlainText(message);
    _set_status_badge(QStringLiteral("❌  Error"), style::run_badge_failed());
}

void AnalysisPanel::show_stopped() {
    progress_bar->hide();
    _set_status_badge(QStringLiteral("⏹  Stopped"), style::run_badge_stopped());
}

void AnalysisPanel::offer_apply() {
    if (_run->action() == Action::Fix && _run->output().contains(QLatin1String("```")))
        btn_apply->show();
}

void AnalysisPanel::_on_chunk(const QString& text) {
    // At the very end, not at the user's cursor; a selection in the pane is
    // dropped so that the end of the answer stays in view.
    QTextCursor c(output_view->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    output_view->setTextCursor(c);
    output_view->ensureCursorVisible();
}

void AnalysisPanel::_apply_fix() {
    const QString block = first_code_block(_run->output());
    if (block.isNull()) return;

    ApplyFixBox box(_source->document()->toPlainText(), block, this);
    const auto answer =
        box.exec() == -1 ? QMessageBox::Cancel : box.standardButton(box.clickedButton());
    if (answer != QMessageBox::Yes) return;
    // Through the document, so that one undo brings the user's code back.
    _source->replace_text(box.fix());
    btn_apply->hide();
    emit status_message(QStringLiteral("✅  Corrected code applied"));
}

void AnalysisPanel::_copy_output() {
    const QString text = output_view->toPlainText();
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text);
    emit status_message(QStringLiteral("📋  Copied"));
}

void AnalysisPanel::_save_output() {
    const QString text = output_view->toPlainText();
    if (text.isEmpty()) return;
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save"), QStringLiteral("analysis.md"),
                                     QStringLiteral("Markdown (*.md);;Text (*.txt)"));
    if (path.isEmpty()) return;

    const QString error = save_analysis(path, text);
    if (!error.isNull()) {
        QMessageBox::critical(this, QStringLiteral("Error"), error);
        return;
    }
    emit status_message(QStringLiteral("💾  Saved: ") + path);
}
