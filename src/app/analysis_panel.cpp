#include "app/analysis_panel.h"

#include "app/button_keys.h"
#include "app/workbench.h"

#include "analysis/analysis_run.h"
#include "analysis/apply_fix_box.h"
#include "analysis/code_block.h"
#include "analysis/fix_range.h"
#include "analysis/result_file.h"
#include "app/app_style.h"
#include "base/spoken_text.h"
#include "editor/display_breaks.h"
#include "editor/source_session.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The running label and the finished badge text of each action.
QString action_label(Action action) {
    switch (action) {
        case Action::Explain:
            return QCoreApplication::translate("AnalysisPanel", "Explanation");
        case Action::Fix:
            return QCoreApplication::translate("AnalysisPanel", "Bug Fix");
        case Action::Review:
            return QCoreApplication::translate("AnalysisPanel", "Code Review");
    }
    return {};
}

QString action_done_text(Action action) {
    return QStringLiteral("✅  ") +
           (action == Action::Fix      ? QCoreApplication::translate("AnalysisPanel", "Fix")
            : action == Action::Review ? QCoreApplication::translate("AnalysisPanel", "Review")
                                       : action_label(action));
}

}  // namespace

AnalysisPanel::AnalysisPanel(Workbench* workbench, QWidget* parent)
    : QWidget(parent), _bench(workbench), _run(workbench->run()), _source(workbench->source()) {
    _copy = make_command(tr("📋  Copy"), tr("Copy the analysis"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    connect(_copy, &QAction::triggered, this, &AnalysisPanel::_copy_output);
    _save = make_command(tr("💾  Save"), tr("Save the analysis"),
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), this);
    connect(_save, &QAction::triggered, this, &AnalysisPanel::_save_output);
    _apply = make_command(tr("✅  Apply Corrected Code to Editor"),
                          tr("Apply the corrected code to the editor"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this);
    _apply->setVisible(false);
    connect(_apply, &QAction::triggered, this, &AnalysisPanel::_apply_fix);

    progress_bar = new QProgressBar(this);
    progress_bar->setMaximumHeight(6);
    progress_bar->setRange(0, 0);
    progress_bar->setAccessibleName(tr("Analysis running"));
    keep_place_when_hidden(progress_bar);
    progress_bar->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout();
    auto* title = new QLabel(tr("🤖  AI Analysis"), this);
    title->setStyleSheet(style::panel_title());
    head->addWidget(title);
    head->addStretch();
    status_badge = new QLabel(tr("Waiting..."), this);
    status_badge->setStyleSheet(style::run_badge_waiting());
    head->addWidget(status_badge);
    btn_copy = small_command_button(_copy, this);
    head->addWidget(btn_copy);
    btn_save = small_command_button(_save, this);
    head->addWidget(btn_save);
    layout->addLayout(head);

    output_view = new AnswerView(this);
    output_view->setReadOnly(true);
    output_view->setAcceptRichText(false);
    output_view->setPlaceholderText(
        tr("Results will appear here...\n\nOn first launch, the wizard will automatically "
           "download the AI model."));
    output_view->setAccessibleName(tr("AI analysis"));
    // Read-only: Tab has nothing to insert there, so it moves on.
    output_view->setTabChangesFocus(true);
    layout->addWidget(output_view);

    btn_apply = command_button(_apply, 38, this);
    btn_apply->setStyleSheet(style::apply_button());
    layout->addWidget(btn_apply);

    connect(workbench, &Workbench::text_ready, this, &AnalysisPanel::_on_chunk);
    connect(workbench, &Workbench::run_started, this, &AnalysisPanel::_show_running);
    connect(workbench, &Workbench::run_finished, this, [this] {
        _show_finished();
        _offer_apply();
    });
    connect(workbench, &Workbench::run_failed, this, &AnalysisPanel::_show_failed);
    connect(workbench, &Workbench::run_stopped, this, [this] {
        _show_stopped();
        _offer_apply();
    });
}

QList<QWidget*> AnalysisPanel::focus_order() const {
    return {output_view, btn_copy, btn_save, btn_apply};
}

void AnalysisPanel::_set_status_badge(const QString& text, const QString& style) {
    status_badge->setText(text);
    status_badge->setAccessibleName(spoken_text(text));
    status_badge->setStyleSheet(style);
}

void AnalysisPanel::_show_running(Action action) {
    output_view->show_text(QString());
    _apply->setVisible(false);
    progress_bar->show();
    _set_status_badge(tr("⏳  %1...").arg(action_label(action)), style::run_badge_running());
}

void AnalysisPanel::_show_finished() {
    progress_bar->hide();
    _set_status_badge(action_done_text(_run->action().value_or(Action::Explain)),
                      style::run_badge_finished());
}

void AnalysisPanel::_show_failed(const QString& message) {
    progress_bar->hide();
    output_view->show_text(message);
    _set_status_badge(tr("❌  Error"), style::run_badge_failed());
}

void AnalysisPanel::_show_stopped() {
    progress_bar->hide();
    _set_status_badge(tr("⏹  Stopped"), style::run_badge_stopped());
}

void AnalysisPanel::_offer_apply() {
    if (_run->action() == Action::Fix && _run->output().contains(QLatin1String("```")))
        _apply->setVisible(true);
}

QString AnalysisPanel::_cannot_apply() const {
    if (!_source->long_lines_shown_in_pieces()) return QString();
    return tr("The code has lines over %L1 characters, which the editor only shows: copy the "
              "fix instead.")
        .arg(LONG_LINE);
}

void AnalysisPanel::_on_chunk(const QString& text) {
    output_view->add_text(text);
}

void AnalysisPanel::_apply_fix() {
    const QString block = first_code_block(_run->output());
    if (block.isNull()) return;
    // The editor's lines are not the file's there: no change could be placed.
    if (const QString why = _cannot_apply(); !why.isNull()) {
        QMessageBox::information(this, tr("Apply Fix"), why);
        return;
    }

    // The fix replaces the lines the run took: the selected ones, or all.
    const QString editor = _source->document()->toPlainText();
    const auto& lines = _bench->run_lines();
    const FixRange range = lines ? FixRange(editor, lines->first, lines->count) : FixRange(editor);
    // Where the fix belongs is known only while those lines are as they were.
    if (lines && range.before() != lines->before) {
        QMessageBox::warning(this, tr("Apply Fix"),
                             tr("The selected lines were edited after the analysis began, so "
                                "the fix no longer fits them. Nothing was applied."));
        return;
    }
    ApplyFixBox box(range, block, this);
    const auto answer =
        box.exec() == -1 ? QMessageBox::Cancel : box.standardButton(box.clickedButton());
    if (answer != QMessageBox::Yes) return;
    // The changes are placed by position in the text the box was shown:
    // text that went in meanwhile (a file still loading) would move them.
    if (_source->document()->toPlainText() != range.editor_text()) {
        emit status_message(tr("⚠  The code changed while the fix was shown: nothing applied"));
        return;
    }
    // Through the document, the chosen changes only and each in its place,
    // so that one undo brings the user's code back and the lines around them,
    // a byte-order mark and the final line break among them, stay as they are.
    _source->replace_parts(box.splices());
    _apply->setVisible(false);
    btn_apply->hide();  // the button may have been shown apart from its command
    emit status_message(tr("✅  Corrected code applied"));
}

// What the pane was handed, exactly: the view's document has the breaks it
// adds for the screen, and Qt's plain text turns no-break spaces into spaces.
void AnalysisPanel::_copy_output() {
    const QString text = output_view->text();
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text);
    emit status_message(tr("📋  Copied"));
}

void AnalysisPanel::_save_output() {
    const QString text = output_view->text();
    if (text.isEmpty()) return;
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save"), QStringLiteral("analysis.md"),  // notr
                                     tr("Markdown (*.md);;Text (*.txt)"));
    if (path.isEmpty()) return;

    const QString error = save_analysis(path, text);
    if (!error.isNull()) {
        QMessageBox::critical(this, tr("Error"), error);
        return;
    }
    emit status_message(tr("💾  Saved: ") + path);
}
