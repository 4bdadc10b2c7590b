#include "app/main_window.h"

#include "app/window_state.h"

#include "analysis/analysis_run.h"
#include "analysis/apply_fix_box.h"
#include "analysis/code_block.h"
#include "analysis/context_reach.h"
#include "analysis/prompts.h"
#include "analysis/result_file.h"
#include "base/fonts.h"
#include "base/model_catalogue.h"
#include "base/settings.h"
#include "base/spoken_text.h"
#include "base/theme.h"
#include "editor/file_drop_filter.h"
#include "editor/language_rules.h"
#include "editor/source_reader.h"
#include "editor/source_session.h"
#include "editor/source_text.h"
#include "editor/text_facts.h"
#include "server/model_server_client.h"
#include "server/model_server_setting.h"
#include "server/ollama_api.h"
#include "server/server_place.h"
#include "server/server_watch.h"
#include "setup/model_dialog.h"
#include "setup/model_downloads.h"
#include "setup/setup_wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Room for about 25 characters of the account's first name.
constexpr int kAccountNameMaxWidth = 220;

QPushButton* push_button(const QString& text, int fixed_height, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedHeight(fixed_height);
    return b;
}

// One frame at 60 Hz: pieces that arrive closer together share a pane update.
constexpr int kFrameMs = 16;

// The shortcut belongs to the button, so it fires only while the button is
// visible and enabled; the tool tip tells the key. A second key of the same
// button does `act` instead of a click, and its tool tip takes a line of
// its own.
void add_shortcut(QPushButton* button, const QString& what, const QKeySequence& keys,
                  const std::function<void()>& act = {}) {
    auto* shortcut = new QShortcut(keys, button);
    if (act)
        QObject::connect(shortcut, &QShortcut::activated, button, act);
    else
        QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    const QString tip =
        QStringLiteral("%1 (%2)").arg(what, keys.toString(QKeySequence::NativeText));
    button->setToolTip(act ? button->toolTip() + u'\n' + tip : tip);
}

// A screen smaller than the window's size gets the window over its whole
// available area; otherwise the right-hand buttons end up off-screen.
void fit_to_screen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QSize area = screen->availableGeometry().size();
    if (window->width() <= area.width() && window->height() <= area.height()) return;
    window->resize(window->size().boundedTo(area));
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

// The name comes from the account store: a long one must not widen the
// header, and an "&" is text, not a mnemonic.
void show_account_name(QPushButton* button, const QString& name) {
    button->ensurePolished();  // measure with the style sheet's font
    QString shown = button->fontMetrics().elidedText(name, Qt::ElideRight, kAccountNameMaxWidth);
    if (shown != name) {
        button->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">") +
                           name.toHtmlEscaped() + QStringLiteral("</p>"));
    }
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    button->setText(QStringLiteral("👤 ") + shown);
    button->setAccessibleName(name);
}

// Screen readers read a button by its text, emoji first ("magnifying glass
// Explain"): each button of the window is named by its words alone.
void name_buttons_by_their_words(QWidget* window) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        b->setAccessibleName(spoken_text(b->text()));
}

// Tab is indentation in the editor and Ctrl+Tab, as in Qt's own text
// editors, the key that leaves it; Ctrl+Shift+Tab goes back.
void add_focus_keys(QTextEdit* edit, const std::function<void(bool)>& move_focus) {
    const auto add = [&](const QKeySequence& keys, bool forward) {
        auto* shortcut = new QShortcut(keys, edit);
        shortcut->setContext(Qt::WidgetShortcut);
        QObject::connect(shortcut, &QShortcut::activated, edit,
                         [move_focus, forward] { move_focus(forward); });
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), true);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), false);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), false);
}

}  // namespace

MainWindow::MainWindow(const QVariantMap& record, ModelServerClient* server)
    : _server(server ? server : new ModelServerClient(model_server_from_settings(), this)) {
    setWindowTitle(QStringLiteral("🧠  Tessaline AI  —  Ollama"));
    resize(1380, 880);

    current_model = QString::fromLatin1(DEFAULT_MODEL);
    user_data = record;

    _watch = new ServerWatch(_server, this);
    connect(_watch, &ServerWatch::probed, this, &MainWindow::_apply_button_rule);
    connect(_watch, &ServerWatch::refreshed, this, &MainWindow::_show_server_state);
    _run = new AnalysisRun(this);
    connect(_run, &AnalysisRun::text_ready, this, &MainWindow::_on_chunk);
    connect(_run, &AnalysisRun::finished, this, &MainWindow::_on_done);
    connect(_run, &AnalysisRun::failed, this, &MainWindow::_on_error);

    _apply_theme();
    _build_ui();
    _restore_window_state();

    const QString name = user_data.contains(QStringLiteral("firstName"))
                             ? user_data.value(QStringLiteral("firstName")).toString()
                             : QStringLiteral("User");
    show_account_name(btn_login, name);
    btn_login->setEnabled(false);

    _action_tips = {btn_explain->toolTip(), btn_fix->toolTip(), btn_review->toolTip()};
    connect(code_editor, &QTextEdit::textChanged, this, &MainWindow::_update_context_hint);
    _fetch_model_context();

    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &MainWindow::_check_ollama_badge);
    _timer->start(8000);

    // A download whose wizard has closed reports here, as the wizard's done
    // page would have.
    _downloads = new ModelDownloads(_server->endpoint(), this);
    connect(_downloads, &ModelDownloads::ended_unseen, this, [this](const QString& model, bool ok) {
        if (ok) _on_setup_complete(model);
    });

    _wizard_timer = new QTimer(this);
    _wizard_timer->setSingleShot(true);
    connect(_wizard_timer, &QTimer::timeout, this, &MainWindow::_maybe_run_wizard);
    _wizard_timer->start(400);
}

MainWindow::~MainWindow() = default;

// ---- Window state ----

void MainWindow::_restore_window_state() {
    WindowState::restore(this, _splitter);
}

void MainWindow::_save_window_state() const {
    WindowState::save(this, _splitter);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!_settle_unsaved_changes()) {
        event->ignore();
        return;
    }
    _save_window_state();
    QMainWindow::closeEvent(event);
    // A file still being read or put in is of no use to a closed window.
    if (event->isAccepted()) _source->cancel_load();
}

void MainWindow::_apply_theme() {
    setStyleSheet(QString::fromUtf8(MAIN_STYLE));
}

void MainWindow::_build_ui() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(16, 12, 16, 8);
    root->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("🧠  Tessaline AI"), central);
    title->setFont(ui_font(17, true));
    header->addWidget(title);
    header->addSpacing(10);
    auto* tagline = new QLabel(server_tagline(_server->endpoint()), central);
    tagline->setStyleSheet(style::quiet_label(12));
    header->addWidget(tagline);
    header->addStretch();

    btn_login = push_button(QStringLiteral("👤 User"), 32, central);
    btn_login->setStyleSheet(style::account_button());
    btn_login->setEnabled(false);
    header->addWidget(btn_login);

    ollama_badge = new QLabel(QStringLiteral("⏳  Ollama..."), central);
    ollama_badge->setStyleSheet(style::server_badge_unknown());
    ollama_badge->setToolTip(server_tool_tip(_server->endpoint()));
    header->addWidget(ollama_badge);

    model_badge = new QLabel(QStringLiteral("🤖  ") + current_model, central);
    model_badge->setTextFormat(Qt::PlainText);  // model names come from the server
    model_badge->setStyleSheet(style::model_badge());
    header->addWidget(model_badge);

    auto* btn_model = push_button(QStringLiteral("⚙️  Model"), 32, central);
    connect(btn_model, &QPushButton::clicked, this, &MainWindow::_open_model_dialog);
    header->addWidget(btn_model);

    auto* btn_download = push_button(QStringLiteral("📥  Download Models"), 32, central);
    connect(btn_download, &QPushButton::clicked, this, &MainWindow::_run_wizard);
    header->addWidget(btn_download);
    root->addLayout(header);

    auto* divider = new QFrame(central);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    root->addWidget(divider);

    // Toolbar.
    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(10);
    auto* btn_open = push_button(QStringLiteral("📂  Open File"), 36, central);
    btn_open->setMinimumWidth(130);
    connect(btn_open, &QPushButton::clicked, this, &MainWindow::_open_file);
    add_shortcut(btn_open, QStringLiteral("Open File"), QKeySequence(Qt::CTRL | Qt::Key_O));
    toolbar->addWidget(btn_open);

    file_label = new QLabel(QStringLiteral("No file loaded"), central);
    file_label->setTextFormat(Qt::PlainText);
    file_label->setStyleSheet(style::file_label());
    toolbar->addWidget(file_label);
    toolbar->addStretch();
    auto* lang_label = new QLabel(QStringLiteral("Lang:"), central);
    toolbar->addWidget(lang_label);

    lang_combo = new QComboBox(central);
    lang_combo->addItems({QStringLiteral("Auto-detect"), QStringLiteral("Python"),
                          QStringLiteral("C"), QStringLiteral("C++")});
    lang_combo->setCurrentIndex(0);
    lang_combo->setAccessibleName(QStringLiteral("Language"));
    // On Linux a combo box's accessible name is its current item; the label
    // it is tied to is what names it ("Language", not "Auto-detect").
    lang_label->setBuddy(lang_combo);
    lang_label->setAccessibleName(QStringLiteral("Language"));
    toolbar->addWidget(lang_combo);
    toolbar->addSpacing(12);

    const auto action_button = [&](const QString& text, const char* name, const char* action) {
        auto* b = push_button(text, 36, central);
        b->setObjectName(QLatin1String(name));
        const QString key = QLatin1String(action);
        connect(b, &QPushButton::clicked, this, [this, key] { _run_ai(key); });
        toolbar->addWidget(b);
        return b;
    };
    btn_explain = action_button(QStringLiteral("🔍  Explain"), "btn_explain", "explain");
    btn_fix = action_button(QStringLiteral("🔧  Fix Bugs"), "btn_fix", "fix");
    btn_review = action_button(QStringLiteral("📋  Code Review"), "btn_review", "review");
    add_shortcut(btn_explain, QStringLiteral("Explain"), QKeySequence(Qt::CTRL | Qt::Key_1));
    add_shortcut(btn_fix, QStringLiteral("Fix Bugs"), QKeySequence(Qt::CTRL | Qt::Key_2));
    add_shortcut(btn_review, QStringLiteral("Code Review"), QKeySequence(Qt::CTRL | Qt::Key_3));

    btn_stop = push_button(QStringLiteral("⏹  Stop"), 36, central);
    btn_stop->setObjectName(QStringLiteral("btn_stop"));
    btn_stop->hide();
    connect(btn_stop, &QPushButton::clicked, this, &MainWindow::_stop_ai);
    add_shortcut(btn_stop, QStringLiteral("Stop"), QKeySequence(Qt::Key_Escape));
    toolbar->addWidget(btn_stop);
    root->addLayout(toolbar);

    progress_bar = new QProgressBar(central);
    progress_bar->setMaximumHeight(6);
    progress_bar->setRange(0, 0);
    progress_bar->setAccessibleName(QStringLiteral("Analysis running"));
    progress_bar->hide();
    root->addWidget(progress_bar);

    // Panels.
    auto* splitter = new QSplitter(Qt::Horizontal, central);
    _splitter = splitter;
    splitter->setChildrenCollapsible(false);
    // The sheet's handle width is not read for a splitter.
    splitter->setHandleWidth(3);

    auto* source_panel = new QWidget(splitter);
    auto* source_layout = new QVBoxLayout(source_panel);
    source_layout->setContentsMargins(0, 0, 0, 0);
    source_layout->setSpacing(6);
    auto* source_head = new QHBoxLayout();
    auto* source_title = new QLabel(QStringLiteral("📄  Source Code"), source_panel);
    source_title->setStyleSheet(style::panel_title());
    source_head->addWidget(source_title);
    source_head->addStretch();
    lines_label = new QLabel(QStringLiteral("0 lines"), source_panel);
    lines_label->setStyleSheet(style::quiet_label(11));
    source_head->addWidget(lines_label);
    auto* btn_clear = push_button(QStringLiteral("🗑  Clear"), 26, source_panel);
    btn_clear->setStyleSheet(style::small_button());
    connect(btn_clear, &QPushButton::clicked, this, &MainWindow::_clear_code);
    source_head->addWidget(btn_clear);
    auto* btn_save_file = push_button(QStringLiteral("💾  Save File"), 26, source_panel);
    btn_save_file->setStyleSheet(style::small_button());
    connect(btn_save_file, &QPushButton::clicked, this, &MainWindow::_save_code);
    add_shortcut(btn_save_file, QStringLiteral("Save File"), QKeySequence(Qt::CTRL | Qt::Key_S));
    add_shortcut(btn_save_file, QStringLiteral("Save As"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { _save_code_as(); });
    source_head->addWidget(btn_save_file);
    source_layout->addLayout(source_head);

    code_editor = new QTextEdit(source_panel);
    code_editor->setAcceptRichText(false);
    code_editor->setPlaceholderText(
        QStringLiteral("Paste code or use 'Open File'...\n\nSupported: Python · C · C++"));
    code_editor->setFont(code_font(13));
    // Connected first: the document reports what changed before the editor
    // reports that something did, so the facts are current in the handler.
    _source = new SourceSession(code_editor->document(), this);
    connect(_source, &SourceSession::file_changed, this, &MainWindow::_show_file);
    // Undoing back to the saved text clears the mark as well.
    connect(code_editor->document(), &QTextDocument::modificationChanged, this,
            [this] { _show_file(current_file()); });
    connect(_source, &SourceSession::unchanged_replace, this, &MainWindow::_on_code_changed);
    connect(_source, &SourceSession::file_read, this, &MainWindow::_on_file_read);
    connect(_source, &SourceSession::load_finished, this, &MainWindow::_on_load_finished);
    code_editor->setAccessibleName(QStringLiteral("Source code"));
    connect(code_editor, &QTextEdit::textChanged, this, &MainWindow::_on_code_changed);
    auto* drops = new FileDropFilter(code_editor);
    code_editor->viewport()->installEventFilter(drops);
    // Queued: an error box must not open inside the drop, which would hold
    // the application the file came from until the box is closed.
    connect(drops, &FileDropFilter::files_dropped, this, &MainWindow::_open_dropped,
            Qt::QueuedConnection);
    source_layout->addWidget(code_editor);

    auto* analysis_panel = new QWidget(splitter);
    auto* analysis_layout = new QVBoxLayout(analysis_panel);
    analysis_layout->setContentsMargins(0, 0, 0, 0);
    analysis_layout->setSpacing(6);
    auto* analysis_head = new QHBoxLayout();
    auto* analysis_title = new QLabel(QStringLiteral("🤖  AI Analysis"), analysis_panel);
    analysis_title->setStyleSheet(style::panel_title());
    analysis_head->addWidget(analysis_title);
    analysis_head->addStretch();
    status_badge = new QLabel(QStringLiteral("Waiting..."), analysis_panel);
    status_badge->setStyleSheet(style::run_badge_waiting());
    analysis_head->addWidget(status_badge);
    auto* btn_copy = push_button(QStringLiteral("📋  Copy"), 26, analysis_panel);
    btn_copy->setStyleSheet(style::small_button());
    connect(btn_copy, &QPushButton::clicked, this, &MainWindow::_copy_output);
    add_shortcut(btn_copy, QStringLiteral("Copy the analysis"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    analysis_head->addWidget(btn_copy);
    auto* btn_save = push_button(QStringLiteral("💾  Save"), 26, analysis_panel);
    btn_save->setStyleSheet(style::small_button());
    connect(btn_save, &QPushButton::clicked, this, &MainWindow::_save_output);
    add_shortcut(btn_save, QStringLiteral("Save the analysis"),
                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    analysis_head->addWidget(btn_save);
    analysis_layout->addLayout(analysis_head);

    output_view = new QTextEdit(analysis_panel);
    output_view->setReadOnly(true);
    output_view->setAcceptRichText(false);
    output_view->setPlaceholderText(QStringLiteral(
        "Results will appear here...\n\nOn first launch, the wizard will automatically download "
        "the AI model."));
    output_view->setAccessibleName(QStringLiteral("AI analysis"));
    analysis_layout->addWidget(output_view);

    btn_apply =
        push_button(QStringLiteral("✅  Apply Corrected Code to Editor"), 38, analysis_panel);
    btn_apply->setStyleSheet(style::apply_button());
    btn_apply->hide();
    connect(btn_apply, &QPushButton::clicked, this, &MainWindow::_apply_fix);
    add_shortcut(btn_apply, QStringLiteral("Apply the corrected code to the editor"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    analysis_layout->addWidget(btn_apply);

    splitter->addWidget(source_panel);
    splitter->addWidget(analysis_panel);
    splitter->setSizes({640, 640});
    // The splitter lowers each widget it takes in, which would put the
    // analysis panel first for screen readers.
    source_panel->lower();
    root->addWidget(splitter);

    status_bar = new QStatusBar(this);
    setStatusBar(status_bar);
    fit_to_screen(this);

    name_buttons_by_their_words(this);
    const auto move_focus = [this](bool forward) { focusNextPrevChild(forward); };
    add_focus_keys(code_editor, move_focus);
    // Read-only: Tab has nothing to insert there, so it moves on as well.
    output_view->setTabChangesFocus(true);
    add_focus_keys(output_view, move_focus);
    // Where the user works first, not on the first button of the header.
    code_editor->setFocus();

    _update_status_bar_msg(QStringLiteral("Ready — logged in."));
    // Said once here; the badge's tool tip and the wizard's server step keep it.
    const QString address_error = _server->endpoint().address_error;
    if (!address_error.isEmpty()) _update_status_bar_msg(QStringLiteral("⚠️  ") + address_error);
    _update_buttons();
    _check_ollama_badge();
}

void MainWindow::_update_status_bar_msg(const QString& text) {
    status_bar->showMessage(text);
}

QString MainWindow::_detect_lang(const QString& filename) const {
    // The content's language is kept up to date from each edit: no copy of
    // the whole text is made for it.
    const QString named = language_of_name(lang_combo->currentText(), filename);
    return named.isNull() ? _source->facts().language() : named;
}

// ---- Analysis run ----

void MainWindow::_set_status_badge(const QString& text, const QString& style) {
    status_badge->setText(text);
    status_badge->setAccessibleName(spoken_text(text));
    status_badge->setStyleSheet(style);
}

void MainWindow::_run_ai(const QString& action) {
    const QString code = code_editor->toPlainText().trimmed();
    if (code.isEmpty() || _run_asked || _run->active()) return;
    // The run starts with what the editor held at the click; only the server
    // check comes later.
    const QString file = current_file();
    AnalysisRequest request{action, code,
                            file.isNull() ? QStringLiteral("snippet") : QFileInfo(file).fileName(),
                            _detect_lang(file.isNull() ? QString() : file), QString()};
    _run_asked = true;
    _server->probe_running(this, [this, request](bool running) {
        _run_asked = false;
        _watch->note(running);
        if (!running || _run->active()) {
            _apply_button_rule();
            return;
        }
        _start_run(request);
    });
}

void MainWindow::_start_run(const AnalysisRequest& request) {
    output_view->clear();
    btn_apply->hide();
    progress_bar->show();
    btn_stop->show();
    btn_explain->setEnabled(false);
    btn_fix->setEnabled(false);
    btn_review->setEnabled(false);

    _set_status_badge(QStringLiteral("⏳  %1...").arg(action_label(request.action)),
                      style::run_badge_running());
    _update_status_bar_msg(QStringLiteral("🤖  %1 is analyzing...").arg(current_model));

    AnalysisRequest asked = request;
    asked.model = current_model;
    asked.context_window = _model_context.window();
    _run->start(asked, _server->endpoint());
}

void MainWindow::_on_chunk(const QString& text) {
    // At the very end, not at the user's cursor; a selection in the pane is
    // dropped so that the end of the answer stays in view.
    QTextCursor c(output_view->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    output_view->setTextCursor(c);
    output_view->ensureCursorVisible();
}

void MainWindow::_on_done() {
    progress_bar->hide();
    btn_stop->hide();
    _set_status_badge(action_done_text(_run->action()), style::run_badge_finished());
    _update_status_bar_msg(QStringLiteral("✅  Analysis completed"));
    _update_buttons();
    _offer_apply();
}

// A Fix Bugs answer that holds a code fence can be applied, whether it ran to
// its end or was stopped after the fence arrived.
void MainWindow::_offer_apply() {
    if (_run->action() == QLatin1String("fix") && _run->output().contains(QLatin1String("```")))
        btn_apply->show();
    _note_context_limit();
}

// Beside the status, never in the answer: the pane shows the model's text.
void MainWindow::_note_context_limit() {
    const int lines = _run->lines_read();
    if (lines < 0) return;
    _update_status_bar_msg(
        status_bar->currentMessage() + QStringLiteral("  ·  ") +
        QStringLiteral("Only the last ~%1 lines were read by the model (context limit)")
            .arg(lines));
}

void MainWindow::_fetch_model_context() {
    const QString model = current_model;
    _model_context = ModelContext();
    _update_context_hint();
    _server->fetch_context(this, model, [this, model](const ModelContext& context) {
        if (model != current_model) return;  // an answer for a model no longer in use
        _model_context = context;
        _update_context_hint();
    });
}

// Runs on every change of the text: from the document's size alone.
void MainWindow::_update_context_hint() {
    const QTextDocument* doc = code_editor->document();
    const int window = _model_context.window();
    const int lines =
        std::max(1, _source->inserting() ? doc->blockCount() : _source->facts().line_count());
    const int fit = lines_fitting(doc->characterCount(), lines, window);
    QString hint;
    if (fit >= 0)
        hint = QStringLiteral(
                   "\nThis code is longer than the model's context (about %1 tokens): it "
                   "would read only the last ~%2 lines.")
                   .arg(window)
                   .arg(fit);
    const QList<QPushButton*> buttons{btn_explain, btn_fix, btn_review};
    for (int i = 0; i < buttons.size(); ++i) buttons[i]->setToolTip(_action_tips.value(i) + hint);
}

void MainWindow::_on_error(const QString& msg) {
    progress_bar->hide();
    btn_stop->hide();
    output_view->setPlainText(msg);
    _set_status_badge(QStringLiteral("❌  Error"), style::run_badge_failed());
    _update_status_bar_msg(QStringLiteral("Error during analysis"));
    _update_buttons();
}

void MainWindow::_stop_ai() {
    if (!_run->active()) return;
    // The run closes its connection without waiting for the worker and
    // hears nothing more from it, so "Stopped" stays until the next run.
    _run->stop();
    progress_bar->hide();
    btn_stop->hide();
    _set_status_badge(QStringLiteral("⏹  Stopped"), style::run_badge_stopped());
    _update_status_bar_msg(QStringLiteral("Stopped"));
    _update_buttons();
    _offer_apply();
}

void MainWindow::_update_buttons() {
    _apply_button_rule();
    _watch->probe();
}

void MainWindow::_apply_button_rule() {
    const bool enable =
        _source->facts().has_code() && _watch->up() && !_run->active() && !_source->loading();
    btn_explain->setEnabled(enable);
    btn_fix->setEnabled(enable);
    btn_review->setEnabled(enable);
}

// ---- Result actions ----

void MainWindow::_apply_fix() {
    const QString block = first_code_block(_run->output());
    if (block.isNull()) return;

    ApplyFixBox box(code_editor->toPlainText(), block, this);
    const auto answer =
        box.exec() == -1 ? QMessageBox::Cancel : box.standardButton(box.clickedButton());
    if (answer != QMessageBox::Yes) return;
    // Through the document, so that one undo brings the user's code back.
    _source->replace_text(box.fix());
    btn_apply->hide();
    _update_status_bar_msg(QStringLiteral("✅  Corrected code applied"));
}

void MainWindow::_copy_output() {
    const QString text = output_view->toPlainText();
    if (text.isEmpty()) return;
    QApplication::clipboard()->setText(text);
    _update_status_bar_msg(QStringLiteral("📋  Copied"));
}

void MainWindow::_save_output() {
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
    _update_status_bar_msg(QStringLiteral("💾  Saved: ") + path);
}

// ---- Source editor ----

void MainWindow::_open_file() {
    if (!_settle_unsaved_changes()) return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open File"), QString(),
        QStringLiteral("Source (*.py *.c *.cpp *.cxx *.cc *.h *.hpp);;All (*)"));
    if (path.isEmpty()) return;
    _load_file(path);
}

// What Open File does once it has a path; a dropped file takes the same road.
// The file is read on a thread of its own (_on_file_read goes on); until its
// text is all in, the editor takes no typing. Returns whether a read started.
bool MainWindow::_load_file(const QString& path, const QString& status_note) {
    _load_note = status_note;
    _source->read_file(path, MAX_SOURCE_BYTES);
    code_editor->setReadOnly(true);
    _apply_button_rule();
    return true;
}

void MainWindow::_on_file_read(const QString& path, const SourceRead& read) {
    if (!read.file.ok) {
        // Nothing was put in: the editor goes on with what it had.
        code_editor->setReadOnly(_source->loading());
        _apply_button_rule();
        QMessageBox::critical(this, QStringLiteral("Error"), read.file.error);
        return;
    }
    const QString lang =
        _source->open(path, read.file.text, lang_combo->currentText(), read.language);
    _save_target = SaveTarget(path, read.file);
    // The caret where the view is, at the top: one at the end of the text
    // would have Qt lay out the whole document at its first blink, and
    // typing would change the last line.
    code_editor->moveCursor(QTextCursor::Start);
    lines_label->setText(QStringLiteral("%1 lines").arg(read.lines));
    // One arg() call: a "%1" inside the path must stay text.
    _update_status_bar_msg(QStringLiteral("File: %1  ·  %2 lines  ·  %3")
                               .arg(path, QString::number(read.lines), lang.toUpper()) +
                           _load_note);
    if (!_source->loading()) _on_load_finished();
}

void MainWindow::_on_load_finished() {
    code_editor->setReadOnly(false);
    _on_code_changed();
}

void MainWindow::_open_dropped(const QStringList& paths) {
    if (paths.isEmpty() || !_settle_unsaved_changes()) return;
    const QString note = paths.size() > 1
                             ? QStringLiteral("  ·  first of %1 dropped files").arg(paths.size())
                             : QString();
    _load_file(paths.first(), note);
}

void MainWindow::_show_file(const QString& path) {
    if (path.isNull()) {
        file_label->setText(QStringLiteral("No file loaded"));
        return;
    }
    const bool modified = code_editor->document()->isModified();
    file_label->setText(QStringLiteral("📄  ") + QFileInfo(path).fileName() +
                        (modified ? QStringLiteral("  ●") : QString()));
}

bool MainWindow::_save_code() {
    // A file half in is not the user's text yet: nothing to write.
    if (_source->inserting()) return false;
    const QString path = current_file();
    if (path.isNull()) return _save_code_as();
    // Clear and its undo give the same file back, with its form.
    if (_save_target.path() != path) _save_target = SaveTarget::new_file(path);
    if (_save_target.changed_on_disk()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("File Changed on Disk"),
                        QStringLiteral("“%1” was changed by another program since it was "
                                       "loaded. Overwrite it with the editor's text?")
                            .arg(QFileInfo(path).fileName()),
                        QMessageBox::NoButton, this);
        QPushButton* overwrite =
            box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        if (box.clickedButton() != overwrite) return false;
    }
    return _write_code(_save_target);
}

bool MainWindow::_save_code_as() {
    if (_source->inserting()) return false;
    const QString file = current_file();
    QString suggested = file;
    if (file.isNull()) {
        const QString lang = _detect_lang();
        const char* ext = lang == QLatin1String("python") ? "py"
                          : lang == QLatin1String("c")    ? "c"
                                                          : "cpp";
        suggested = QStringLiteral("snippet.") + QLatin1String(ext);
    }
    const QString path = QFileDialog::getSaveFileName(
        this, file.isNull() ? QStringLiteral("Save File") : QStringLiteral("Save File As"),
        suggested, QStringLiteral("Source (*.py *.c *.cpp *.cxx *.cc *.h *.hpp);;All (*)"));
    if (path.isEmpty()) return false;
    // A loaded file's form goes with its text to the new name.
    return _write_code(file.isNull() || _save_target.path() != file ? SaveTarget::new_file(path)
                                                                    : _save_target.moved_to(path));
}

bool MainWindow::_write_code(SaveTarget target) {
    const QString name = QFileInfo(target.path()).fileName();
    if (target.lossy()) {
        const auto answer = QMessageBox::warning(
            this, QStringLiteral("Save File"),
            QStringLiteral("“%1” held bytes that are not UTF-8; the editor shows them as �. "
                           "Saving writes � in their place. Save anyway?")
                .arg(name),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save) return false;
    }
    const QString error = target.write(code_editor->toPlainText());
    if (!error.isNull()) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Could not save “%1”: %2").arg(name, error));
        return false;
    }
    _save_target = target;
    if (target.path() != current_file()) _source->adopt(target.path(), lang_combo->currentText());
    code_editor->document()->setModified(false);
    _update_status_bar_msg(QStringLiteral("💾  Saved: ") + target.path());
    return true;
}

bool MainWindow::_settle_unsaved_changes() {
    const QString file = current_file();
    // A file going in holds no edits of the user's yet.
    if (_source->inserting() || file.isNull() || !code_editor->document()->isModified())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Changes"),
                    QStringLiteral("Save the changes to “%1”?").arg(QFileInfo(file).fileName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(QStringLiteral("Your changes are lost if you don't save them."));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Discard) return true;
    if (answer == QMessageBox::Save) return _save_code();
    return false;
}

void MainWindow::_clear_code() {
    _source->clear();  // also ends a load in progress
    code_editor->setReadOnly(false);
    lines_label->setText(QStringLiteral("0 lines"));
    _update_buttons();
}

void MainWindow::_on_code_changed() {
    // A file's text going in slice by slice is one change, handled once it
    // is all in.
    if (_source->inserting()) return;
    // Runs on every keystroke: the facts were brought up to date from the
    // edit alone, so nothing here reads the whole text.
    lines_label->setText(QStringLiteral("%1 lines").arg(_source->facts().line_count()));
    _update_buttons();
    _source->text_changed(lang_combo->currentText());
}

void MainWindow::_set_highlighter(const QString& lang) {
    _source->set_language(lang);
}

const QString& MainWindow::current_file() const {
    return _source->file();
}

const QString& MainWindow::current_lang() const {
    return _source->language();
}

SyntaxHighlighter* MainWindow::highlighter() const {
    return _source->highlighter();
}

AIWorker* MainWindow::worker() const {
    return _run->worker();
}

// ---- Server badge and model choice ----

void MainWindow::_set_current_model(const QString& model) {
    current_model = model;
    model_badge->setText(QStringLiteral("🤖  ") + model);
    _fetch_model_context();
}

void MainWindow::_check_ollama_badge() {
    _watch->refresh();
}

void MainWindow::_show_server_state(bool running, const QStringList& models) {
    if (running) {
        ollama_badge->setText(QStringLiteral("✅  Ollama  (%1 models)").arg(models.size()));
        ollama_badge->setStyleSheet(style::server_badge_running());
        const QString followed = follow_model(current_model, models);
        if (followed != current_model) _set_current_model(followed);
    } else {
        ollama_badge->setText(QStringLiteral("❌  Ollama offline"));
        ollama_badge->setStyleSheet(style::server_badge_offline());
    }
    _update_buttons();
}

void MainWindow::_open_model_dialog() {
    ModelDialog dialog(current_model, _server, this);
    connect(&dialog, &ModelDialog::model_selected, this, [this](const QString& model) {
        _set_current_model(model);
        _update_status_bar_msg(QStringLiteral("Model: ") + model);
    });
    dialog.exec();
}

// ---- Setup wizard ----

void MainWindow::_maybe_run_wizard() {
    // The list first, then whether the server answers, each off this thread.
    _server->fetch_models(this, [this](const QStringList& models) {
        _server->probe_running(
            this, [this, models](bool running) { _take_startup_answer(running, models); });
    });
}

void MainWindow::_take_startup_answer(bool running, const QStringList& models) {
    if (!running || models.isEmpty()) {
        _run_wizard();
        return;
    }
    const QString pick = startup_model(models);
    _set_current_model(pick);
    _check_ollama_badge();
    _update_status_bar_msg(QStringLiteral("✅  Ready — model: ") + pick);
    _update_buttons();
}

void MainWindow::_run_wizard() {
    // One wizard per run, deleted when the run ends, its timers and page
    // events with it; a download it started lives on in _downloads.
    auto* wizard = new SetupWizard(_server, this, _downloads);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    connect(wizard, &SetupWizard::setup_complete, this, &MainWindow::_on_setup_complete);
    wizard->exec();
}

void MainWindow::_on_setup_complete(const QString& model) {
    _set_current_model(model);
    _check_ollama_badge();
    _update_status_bar_msg(QStringLiteral("✅  Setup completed — model: ") + model);
    _update_buttons();
}
