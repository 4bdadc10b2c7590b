#include "app/main_window.h"

#include "app/analysis_panel.h"
#include "app/app_style.h"
#include "app/button_keys.h"
#include "app/language_box.h"
#include "app/source_panel.h"
#include "app/window_state.h"

#include "analysis/analysis_run.h"
#include "analysis/context_reach.h"
#include "base/fonts.h"
#include "base/model_catalogue.h"
#include "base/settings.h"
#include "base/spoken_text.h"
#include "base/theme.h"
#include "editor/source_session.h"
#include "editor/text_facts.h"
#include "server/model_server_client.h"
#include "server/model_server_setting.h"
#include "server/ollama_api.h"
#include "server/server_place.h"
#include "server/server_watch.h"
#include "setup/model_dialog.h"
#include "setup/model_download.h"
#include "setup/model_downloads.h"
#include "setup/setup_wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Room for about 25 characters of the account's first name.
constexpr int kAccountNameMaxWidth = 220;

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
    connect(_source_panel->editor(), &QTextEdit::textChanged, this,
            &MainWindow::_update_context_hint);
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
    connect(_downloads, &ModelDownloads::changed, this, &MainWindow::_show_download_state);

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
    if (!_source_panel->settle_unsaved_changes()) {
        event->ignore();
        return;
    }
    _save_window_state();
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) _source_panel->cancel_load();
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
    root->addLayout(_build_header(central));
    auto* divider = new QFrame(central);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    root->addWidget(divider);
    root->addLayout(_build_toolbar(central));
    _build_panels(central, root);

    status_bar = new QStatusBar(this);
    setStatusBar(status_bar);
    fit_to_screen(this);
    _set_up_keyboard();

    _update_status_bar_msg(QStringLiteral("Ready — logged in."));
    // Said once here; the badge's tool tip and the wizard's server step keep it.
    const QString address_error = _server->endpoint().address_error;
    if (!address_error.isEmpty())
        _update_status_bar_msg(QStringLiteral("⚠️  ") + address_error);
    _update_buttons();
    _check_ollama_badge();
}

// The title and where the model runs; the account, the server and model
// badges, the model chooser and the downloads.
QHBoxLayout* MainWindow::_build_header(QWidget* central) {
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

    _btn_download = push_button(QStringLiteral("📥  Download Models"), 32, central);
    connect(_btn_download, &QPushButton::clicked, this, &MainWindow::_run_wizard);
    header->addWidget(_btn_download);

    return header;
}

// Open File and the loaded file's name, the language box, the actions and Stop.
QHBoxLayout* MainWindow::_build_toolbar(QWidget* central) {
    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(10);
    auto* btn_open = push_button(QStringLiteral("📂  Open File"), 36, central);
    btn_open->setMinimumWidth(130);
    connect(btn_open, &QPushButton::clicked, this, [this] { _source_panel->open_file(); });
    add_shortcut(btn_open, QStringLiteral("Open File"), QKeySequence(Qt::CTRL | Qt::Key_O));
    toolbar->addWidget(btn_open);

    file_label = new QLabel(QStringLiteral("No file loaded"), central);
    file_label->setTextFormat(Qt::PlainText);
    file_label->setStyleSheet(style::file_label());
    toolbar->addWidget(file_label);
    toolbar->addStretch();
    auto* lang_label = new QLabel(QStringLiteral("Lang:"), central);
    toolbar->addWidget(lang_label);

    lang_combo = new LanguageBox(central);
    lang_combo->setAccessibleName(QStringLiteral("Language"));
    // On Linux a combo box's accessible name is its current item; the label
    // it is tied to is what names it ("Language", not "Auto-detect").
    lang_label->setBuddy(lang_combo);
    lang_label->setAccessibleName(QStringLiteral("Language"));
    toolbar->addWidget(lang_combo);
    toolbar->addSpacing(12);

    const auto action_button = [&](const QString& text, const char* name, Action action) {
        auto* b = push_button(text, 36, central);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, action] { _run_ai(action); });
        toolbar->addWidget(b);
        return b;
    };
    btn_explain = action_button(QStringLiteral("🔍  Explain"), "btn_explain", Action::Explain);
    btn_fix = action_button(QStringLiteral("🔧  Fix Bugs"), "btn_fix", Action::Fix);
    btn_review = action_button(QStringLiteral("📋  Code Review"), "btn_review", Action::Review);
    add_shortcut(btn_explain, QStringLiteral("Explain"), QKeySequence(Qt::CTRL | Qt::Key_1));
    add_shortcut(btn_fix, QStringLiteral("Fix Bugs"), QKeySequence(Qt::CTRL | Qt::Key_2));
    add_shortcut(btn_review, QStringLiteral("Code Review"), QKeySequence(Qt::CTRL | Qt::Key_3));

    btn_stop = push_button(QStringLiteral("⏹  Stop"), 36, central);
    btn_stop->setObjectName(QStringLiteral("btn_stop"));
    btn_stop->hide();
    connect(btn_stop, &QPushButton::clicked, this, &MainWindow::_stop_ai);
    add_shortcut(btn_stop, QStringLiteral("Stop"), QKeySequence(Qt::Key_Escape));
    toolbar->addWidget(btn_stop);

    return toolbar;
}

// The run's progress bar across the window, then the source and analysis
// panels side by side.
void MainWindow::_build_panels(QWidget* central, QVBoxLayout* root) {
    auto* splitter = new QSplitter(Qt::Horizontal, central);
    _splitter = splitter;
    splitter->setChildrenCollapsible(false);
    // The sheet's handle width is not read for a splitter.
    splitter->setHandleWidth(3);

    _source_panel = new SourcePanel(splitter);
    SourcePanel* source_panel = _source_panel;
    connect(lang_combo, &LanguageBox::choice_changed, source_panel,
            &SourcePanel::set_language_choice);
    connect(source_panel, &SourcePanel::status_message, this, &MainWindow::_update_status_bar_msg);
    connect(source_panel, &SourcePanel::file_shown, this, &MainWindow::_show_file);
    connect(source_panel, &SourcePanel::code_changed, this, &MainWindow::_update_buttons);
    connect(source_panel, &SourcePanel::load_state_changed, this, &MainWindow::_apply_button_rule);

    _analysis_panel = new AnalysisPanel(_run, source_panel->session(), splitter);
    AnalysisPanel* analysis_panel = _analysis_panel;
    connect(analysis_panel, &AnalysisPanel::status_message, this,
            &MainWindow::_update_status_bar_msg);
    root->addWidget(analysis_panel->run_bar());

    splitter->addWidget(source_panel);
    splitter->addWidget(analysis_panel);
    splitter->setSizes({640, 640});
    // The splitter lowers each widget it takes in, which would put the
    // analysis panel first for screen readers.
    source_panel->lower();
    root->addWidget(splitter);
}

void MainWindow::_set_up_keyboard() {
    name_buttons_by_their_words(this);
    const auto move_focus = [this](bool forward) { focusNextPrevChild(forward); };
    add_focus_keys(_source_panel->editor(), move_focus);
    add_focus_keys(_analysis_panel->answer_view(), move_focus);
    // Where the user works first, not on the first button of the header.
    _source_panel->editor()->setFocus();
}

void MainWindow::_update_status_bar_msg(const QString& text) {
    status_bar->showMessage(text);
}

Language MainWindow::_detect_lang(const QString& filename) const {
    return _source_panel->detect_lang(filename);
}

// ---- Analysis run ----

void MainWindow::_run_ai(Action action) {
    const QString code = _source_panel->editor()->toPlainText().trimmed();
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
    _analysis_panel->show_running(request.action);
    btn_stop->show();
    btn_explain->setEnabled(false);
    btn_fix->setEnabled(false);
    btn_review->setEnabled(false);
    _update_status_bar_msg(QStringLiteral("🤖  %1 is analyzing...").arg(current_model));

    AnalysisRequest asked = request;
    asked.model = current_model;
    asked.context_window = _model_context.window();
    _run->start(asked, _server->endpoint());
}

void MainWindow::_on_done() {
    _analysis_panel->show_finished();
    btn_stop->hide();
    _update_status_bar_msg(QStringLiteral("✅  Analysis completed"));
    _update_buttons();
    _offer_apply();
}

void MainWindow::_offer_apply() {
    _analysis_panel->offer_apply();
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
    const SourceSession* source = _source_panel->session();
    const QTextDocument* doc = source->document();
    const int window = _model_context.window();
    const int lines =
        std::max(1, source->inserting() ? doc->blockCount() : source->facts().line_count());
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
    _analysis_panel->show_failed(msg);
    btn_stop->hide();
    _update_status_bar_msg(QStringLiteral("Error during analysis"));
    _update_buttons();
}

void MainWindow::_stop_ai() {
    if (!_run->active()) return;
    // The run closes its connection without waiting for the worker and
    // hears nothing more from it, so "Stopped" stays until the next run.
    _run->stop();
    _analysis_panel->show_stopped();
    btn_stop->hide();
    _update_status_bar_msg(QStringLiteral("Stopped"));
    _update_buttons();
    _offer_apply();
}

void MainWindow::_update_buttons() {
    _apply_button_rule();
    _watch->probe();
}

void MainWindow::_apply_button_rule() {
    const SourceSession* source = _source_panel->session();
    const bool enable =
        source->facts().has_code() && _watch->up() && !_run->active() && !source->loading();
    btn_explain->setEnabled(enable);
    btn_fix->setEnabled(enable);
    btn_review->setEnabled(enable);
}

void MainWindow::_show_file(const QString& path, bool modified) {
    if (path.isNull()) {
        file_label->setText(QStringLiteral("No file loaded"));
        return;
    }
    file_label->setText(QStringLiteral("📄  ") + QFileInfo(path).fileName() +
                        (modified ? QStringLiteral("  ●") : QString()));
}

const QString& MainWindow::current_file() const {
    return _source_panel->session()->file();
}

Language MainWindow::current_lang() const {
    return _source_panel->session()->language();
}

SyntaxHighlighter* MainWindow::highlighter() const {
    return _source_panel->session()->highlighter();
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
    // The badge and the follow rule learn of it as from any refresh.
    connect(&dialog, &ModelDialog::model_deleted, this, &MainWindow::_check_ollama_badge);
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

void MainWindow::_show_download_state() {
    // A download no wizard shows is told on the button that brings it back.
    const ModelDownload* download = _downloads->unseen();
    const QString text = download ? QStringLiteral("📥  Downloading  %1%").arg(download->percent())
                                  : QStringLiteral("📥  Download Models");
    if (_btn_download->text() == text) return;
    _btn_download->setText(text);
    _btn_download->setAccessibleName(spoken_text(text));
    _btn_download->setToolTip(
        download ? QStringLiteral("Downloading %1 — click to see it").arg(download->model)
                 : QString());
}

void MainWindow::_on_setup_complete(const QString& model) {
    _set_current_model(model);
    _check_ollama_badge();
    _update_status_bar_msg(QStringLiteral("✅  Setup completed — model: ") + model);
    _update_buttons();
}
