#include "app/main_window.h"

#include "analysis/ai_worker.h"
#include "analysis/code_block.h"
#include "analysis/prompts.h"
#include "analysis/text_diff.h"
#include "app/settings.h"
#include "app/theme.h"
#include "editor/file_drop_filter.h"
#include "editor/language_rules.h"
#include "editor/source_text.h"
#include "editor/syntax_highlighter.h"
#include "editor/text_facts.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "server/thread_keeper.h"
#include "setup/model_dialog.h"
#include "setup/model_downloads.h"
#include "setup/setup_wizard.h"

#include <QAbstractUndoItem>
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
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

const char* const DEFAULT_MODEL = "qwen2.5-coder:1.5b";

namespace {

const char* const kBadgeWaiting =
    "background:#313244; color:#6C7086; border:1px solid #45475A; border-radius:12px; "
    "padding:2px 10px; font-size:11px;";
const char* const kBadgeRunning =
    "background:#1E3A5F; color:#89B4FA; border:1px solid #89B4FA; border-radius:12px; "
    "padding:2px 10px; font-size:11px;";
const char* const kBadgeFinished =
    "background:#1E3A28; color:#A6E3A1; border:1px solid #A6E3A1; border-radius:12px; "
    "padding:2px 10px; font-size:11px;";
const char* const kBadgeFailed =
    "background:#3A1E1E; color:#F38BA8; border:1px solid #F38BA8; border-radius:12px; "
    "padding:2px 10px; font-size:11px;";
const char* const kBadgeStopped =
    "background:#313244; color:#A6ADC8; border:1px solid #45475A; border-radius:12px; "
    "padding:2px 10px; font-size:11px;";

const char* const kServerCreated =
    "background:#313244; color:#6C7086; border:1px solid #45475A; border-radius:6px; "
    "padding:4px 10px; font-size:12px;";
const char* const kServerRunning =
    "background:#1E3A28; color:#A6E3A1; border:1px solid #A6E3A1; border-radius:6px; "
    "padding:4px 10px; font-size:12px;";
const char* const kServerOffline =
    "background:#3A1E1E; color:#F38BA8; border:1px solid #F38BA8; border-radius:6px; "
    "padding:4px 10px; font-size:12px;";

// Room for about 25 characters of the account's first name.
constexpr int kAccountNameMaxWidth = 220;

const char* const kSmallButton = "font-size:11px; padding:2px 10px;";
const char* const kPanelTitle = "font-size:13px; font-weight:600; color:#BAC2DE;";

QFont font_of(const QString& family, int points, bool bold = false) {
    QFont f(family, points);
    f.setBold(bold);
    return f;
}

QPushButton* push_button(const QString& text, int fixed_height, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedHeight(fixed_height);
    return b;
}

// One frame at 60 Hz: pieces that arrive closer together share a pane update.
constexpr int kFrameMs = 16;

// The shortcut belongs to the button, so it fires only while the button is
// visible and enabled; the tool tip tells the key.
void add_shortcut(QPushButton* button, const QString& what, const QKeySequence& keys) {
    auto* shortcut = new QShortcut(keys, button);
    QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    button->setToolTip(
        QStringLiteral("%1 (%2)").arg(what, keys.toString(QKeySequence::NativeText)));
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
}

// Replaces the whole text through the document, as one undoable step.
void replace_text_undoable(QTextEdit* edit, const QString& text) {
    QTextCursor c(edit->document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    if (text.isEmpty())
        c.removeSelectedText();
    else
        c.insertText(text);
    c.endEditBlock();
}

}  // namespace

MainWindow::MainWindow(const QVariantMap& record, ModelServerClient* server)
    : _server(server ? server : new ModelServerClient({}, this)) {
    setWindowTitle(QStringLiteral("🧠  Tessaline AI  —  Ollama"));
    resize(1380, 880);

    current_model = QString::fromLatin1(DEFAULT_MODEL);
    current_lang = QStringLiteral("python");
    _output_buffer = QLatin1String("");
    user_data = record;

    _pane_timer = new QTimer(this);
    _pane_timer->setSingleShot(true);
    connect(_pane_timer, &QTimer::timeout, this, &MainWindow::_flush_pane);

    _apply_theme();
    _build_ui();
    _restore_window_state();

    const QString name = user_data.contains(QStringLiteral("firstName"))
                             ? user_data.value(QStringLiteral("firstName")).toString()
                             : QStringLiteral("User");
    show_account_name(btn_login, name);
    btn_login->setEnabled(false);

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

MainWindow::~MainWindow() {
    // A run may still stream: the worker ends its transfer and is waited for,
    // so no running thread is ever destroyed.
    if (worker) {
        worker->disconnect(this);
        delete worker;
        worker = nullptr;
    }
}

// ---- Window state ----

namespace {

const char* const kGeometryKey = "window/geometry";
const char* const kMaximizedKey = "window/maximized";
const char* const kSplitterKey = "window/splitter";

// Whether the whole rectangle lies on the screens as they are now; one that
// spans two screens side by side still fits.
bool fits_screens(const QRect& rect) {
    QRegion screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens += screen->availableGeometry();
    return !rect.isEmpty() && QRegion(rect).subtracted(screens).isEmpty();
}

}  // namespace

void MainWindow::_restore_window_state() {
    const QSettings ini(Settings::settings_file_path(), QSettings::IniFormat);
    // A place that no screen shows any more (a monitor unplugged, a smaller
    // display) keeps the first-run size from construction.
    const QRect geometry = ini.value(QLatin1String(kGeometryKey)).toRect();
    if (fits_screens(geometry)) {
        setGeometry(geometry);
        if (ini.value(QLatin1String(kMaximizedKey)).toBool())
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    const QByteArray splitter = ini.value(QLatin1String(kSplitterKey)).toByteArray();
    if (!splitter.isEmpty()) _splitter->restoreState(splitter);
}

void MainWindow::_save_window_state() const {
    QSettings ini(Settings::settings_file_path(), QSettings::IniFormat);
    ini.setValue(QLatin1String(kGeometryKey), normalGeometry());
    ini.setValue(QLatin1String(kMaximizedKey), isMaximized());
    ini.setValue(QLatin1String(kSplitterKey), _splitter->saveState());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _save_window_state();
    QMainWindow::closeEvent(event);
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
    title->setFont(font_of(QStringLiteral("Segoe UI"), 17, true));
    header->addWidget(title);
    header->addSpacing(10);
    auto* tagline = new QLabel(QStringLiteral("100% local · free · Ollama"), central);
    tagline->setStyleSheet(QStringLiteral("color:#6C7086; font-size:12px;"));
    header->addWidget(tagline);
    header->addStretch();

    btn_login = push_button(QStringLiteral("👤 User"), 32, central);
    btn_login->setStyleSheet(
        QStringLiteral("background-color: #1E3A5F; border-color: #89B4FA; color: #89B4FA;"));
    btn_login->setEnabled(false);
    header->addWidget(btn_login);

    ollama_badge = new QLabel(QStringLiteral("⏳  Ollama..."), central);
    ollama_badge->setStyleSheet(QString::fromLatin1(kServerCreated));
    header->addWidget(ollama_badge);

    model_badge = new QLabel(QStringLiteral("🤖  ") + current_model, central);
    model_badge->setTextFormat(Qt::PlainText);  // model names come from the server
    model_badge->setStyleSheet(
        QStringLiteral("background:#1E3A5F; color:#89B4FA; border:1px solid #89B4FA; "
                       "border-radius:6px; padding:4px 10px; font-size:12px;"));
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
    file_label->setStyleSheet(
        QStringLiteral("color:#A6ADC8; font-size:12px; font-family:Consolas,monospace;"));
    toolbar->addWidget(file_label);
    toolbar->addStretch();
    toolbar->addWidget(new QLabel(QStringLiteral("Lang:"), central));

    lang_combo = new QComboBox(central);
    lang_combo->addItems({QStringLiteral("Auto-detect"), QStringLiteral("Python"),
                          QStringLiteral("C"), QStringLiteral("C++")});
    lang_combo->setCurrentIndex(0);
    lang_combo->setAccessibleName(QStringLiteral("Language"));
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
    source_title->setStyleSheet(QLatin1String(kPanelTitle));
    source_head->addWidget(source_title);
    source_head->addStretch();
    lines_label = new QLabel(QStringLiteral("0 lines"), source_panel);
    lines_label->setStyleSheet(QStringLiteral("color:#6C7086; font-size:11px;"));
    source_head->addWidget(lines_label);
    auto* btn_clear = push_button(QStringLiteral("🗑  Clear"), 26, source_panel);
    btn_clear->setStyleSheet(QLatin1String(kSmallButton));
    connect(btn_clear, &QPushButton::clicked, this, &MainWindow::_clear_code);
    source_head->addWidget(btn_clear);
    source_layout->addLayout(source_head);

    code_editor = new QTextEdit(source_panel);
    code_editor->setAcceptRichText(false);
    code_editor->setPlaceholderText(
        QStringLiteral("Paste code or use 'Open File'...\n\nSupported: Python · C · C++"));
    code_editor->setFont(font_of(QStringLiteral("Consolas"), 13));
    // Connected first: the document reports what changed before the editor
    // reports that something did, so the facts are current in the handler.
    _facts = new TextFacts(code_editor->document(), this);
    code_editor->setAccessibleName(QStringLiteral("Source code"));
    connect(code_editor, &QTextEdit::textChanged, this, &MainWindow::_on_code_changed);
    auto* drops = new FileDropFilter(code_editor);
    code_editor->viewport()->installEventFilter(drops);
    // Queued: an error box must not open inside the drop, which would hold
    // the application the file came from until the box is closed.
    connect(drops, &FileDropFilter::files_dropped, this, &MainWindow::_open_dropped,
            Qt::QueuedConnection);
    source_layout->addWidget(code_editor);
    highlighter = nullptr;

    auto* analysis_panel = new QWidget(splitter);
    auto* analysis_layout = new QVBoxLayout(analysis_panel);
    analysis_layout->setContentsMargins(0, 0, 0, 0);
    analysis_layout->setSpacing(6);
    auto* analysis_head = new QHBoxLayout();
    auto* analysis_title = new QLabel(QStringLiteral("🤖  AI Analysis"), analysis_panel);
    analysis_title->setStyleSheet(QLatin1String(kPanelTitle));
    analysis_head->addWidget(analysis_title);
    analysis_head->addStretch();
    status_badge = new QLabel(QStringLiteral("Waiting..."), analysis_panel);
    status_badge->setStyleSheet(QLatin1String(kBadgeWaiting));
    analysis_head->addWidget(status_badge);
    auto* btn_copy = push_button(QStringLiteral("📋  Copy"), 26, analysis_panel);
    btn_copy->setStyleSheet(QLatin1String(kSmallButton));
    connect(btn_copy, &QPushButton::clicked, this, &MainWindow::_copy_output);
    add_shortcut(btn_copy, QStringLiteral("Copy the analysis"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    analysis_head->addWidget(btn_copy);
    auto* btn_save = push_button(QStringLiteral("💾  Save"), 26, analysis_panel);
    btn_save->setStyleSheet(QLatin1String(kSmallButton));
    connect(btn_save, &QPushButton::clicked, this, &MainWindow::_save_output);
    add_shortcut(btn_save, QStringLiteral("Save the analysis"), QKeySequence(Qt::CTRL | Qt::Key_S));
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
    btn_apply->setStyleSheet(QStringLiteral(
        "background-color:#1B3A28; color:#A6E3A1; border:1px solid #A6E3A1; border-radius:8px; "
        "font-size:13px; font-weight:600;"));
    btn_apply->hide();
    connect(btn_apply, &QPushButton::clicked, this, &MainWindow::_apply_fix);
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

    _update_status_bar_msg(QStringLiteral("Ready — logged in."));
    _update_buttons();
    _check_ollama_badge();
}

void MainWindow::_update_status_bar_msg(const QString& text) {
    status_bar->showMessage(text);
}

QString MainWindow::_detect_lang(const QString& filename) const {
    return _detect_lang_in(code_editor->toPlainText(), filename);
}

QString MainWindow::_detect_lang_in(const QString& text, const QString& filename) const {
    return resolve_language(lang_combo->currentText(), filename, text);
}

// ---- Analysis run ----

void MainWindow::_set_status_badge(const QString& text, const char* style) {
    status_badge->setText(text);
    status_badge->setStyleSheet(QLatin1String(style));
}

void MainWindow::_run_ai(const QString& action) {
    const QString code = code_editor->toPlainText().trimmed();
    if (code.isEmpty() || _run_asked || _run_active) return;
    // The run starts with what the editor held at the click; only the server
    // check comes later.
    const QString lang = _detect_lang(current_file.isNull() ? QString() : current_file);
    const QString filename =
        current_file.isNull() ? QStringLiteral("snippet") : QFileInfo(current_file).fileName();
    _run_asked = true;
    _server->probe_running(this, [this, action, code, lang, filename](bool running) {
        _run_asked = false;
        _server_up = running;
        if (!running || _run_active) {
            _apply_button_rule();
            return;
        }
        _start_run(action, code, lang, filename);
    });
}

void MainWindow::_start_run(const QString& action, const QString& code, const QString& lang,
                            const QString& filename) {
    _last_action = action;
    _output_buffer = QLatin1String("");
    _pane_pending.clear();
    _pane_timer->stop();
    _pane_clock.invalidate();
    _pane_gap_ms = kFrameMs;
    output_view->clear();
    btn_apply->hide();
    progress_bar->show();
    btn_stop->show();
    btn_explain->setEnabled(false);
    btn_fix->setEnabled(false);
    btn_review->setEnabled(false);

    _set_status_badge(QStringLiteral("⏳  %1...").arg(action_label(action)), kBadgeRunning);
    _update_status_bar_msg(QStringLiteral("🤖  %1 is analyzing...").arg(current_model));

    if (worker) {
        worker->disconnect(this);
        // A stopped worker may still be closing its connection; it is kept
        // until its thread has ended, never destroyed while it runs.
        ThreadKeeper::adopt(worker);
    }
    auto* w = new AIWorker(code, filename, lang, action, current_model, _server->endpoint());
    worker = w;
    _run_active = true;
    const quint64 run = ++_run_serial;
    connect(w, &AIWorker::chunk_ready, this, [this, run](const QString& token) {
        if (run == _run_serial) _on_chunk(token);
    });
    connect(w, &AIWorker::result_done, this, [this, run] {
        if (run == _run_serial) _on_done();
    });
    connect(w, &AIWorker::error_occurred, this, [this, run](const QString& msg) {
        if (run == _run_serial) _on_error(msg);
    });
    w->start();
}

void MainWindow::_on_chunk(const QString& token) {
    _output_buffer += token;
    _pane_pending += token;
    if (_pane_timer->isActive()) return;
    // The first piece after a quiet spell shows at once; later ones wait for
    // the frame that is due.
    const qint64 since = _pane_clock.isValid() ? _pane_clock.elapsed() : _pane_gap_ms;
    if (since >= _pane_gap_ms)
        _flush_pane();
    else
        _pane_timer->start(int(_pane_gap_ms - since));
}

void MainWindow::_flush_pane() {
    _pane_timer->stop();
    if (_pane_pending.isEmpty()) return;
    QElapsedTimer cost;
    cost.start();
    QTextCursor c(output_view->document());
    c.movePosition(QTextCursor::End);
    c.insertText(_pane_pending);
    _pane_pending.clear();
    output_view->setTextCursor(c);
    output_view->ensureCursorVisible();
    // An update that lays out one long paragraph costs in proportion to it:
    // the next one waits three times as long, so that pane updates never
    // take more than a quarter of the thread and input keeps its turn.
    _pane_gap_ms = std::max<qint64>(kFrameMs, 3 * cost.elapsed());
    _pane_clock.start();
}

void MainWindow::_on_done() {
    _flush_pane();
    _run_active = false;
    progress_bar->hide();
    btn_stop->hide();
    _set_status_badge(action_done_text(_last_action), kBadgeFinished);
    _update_status_bar_msg(QStringLiteral("✅  Analysis completed"));
    _update_buttons();
    if (_last_action == QLatin1String("fix") && _output_buffer.contains(QLatin1String("```")))
        btn_apply->show();
}

void MainWindow::_on_error(const QString& msg) {
    _pane_pending.clear();
    _pane_timer->stop();
    _run_active = false;
    progress_bar->hide();
    btn_stop->hide();
    output_view->setPlainText(msg);
    _set_status_badge(QStringLiteral("❌  Error"), kBadgeFailed);
    _update_status_bar_msg(QStringLiteral("Error during analysis"));
    _update_buttons();
}

void MainWindow::_stop_ai() {
    // Closes the connection without waiting for the worker; its result_done
    // follows within moments and completes the run as after any stop.
    if (worker && _run_active) worker->stop();
    _run_active = false;
    _flush_pane();
    progress_bar->hide();
    btn_stop->hide();
    _set_status_badge(QStringLiteral("⏹  Stopped"), kBadgeStopped);
    _update_status_bar_msg(QStringLiteral("Stopped"));
    _update_buttons();
}

void MainWindow::_update_buttons() {
    _apply_button_rule();
    _probe_server();
}

void MainWindow::_apply_button_rule() {
    const bool enable = _facts->has_code() && _server_up && !_run_active;
    btn_explain->setEnabled(enable);
    btn_fix->setEnabled(enable);
    btn_review->setEnabled(enable);
}

void MainWindow::_probe_server() {
    if (_probe_in_flight) {
        _probe_again = true;
        return;
    }
    _probe_in_flight = true;
    _server->probe_running(this, [this](bool running) {
        _probe_in_flight = false;
        _server_up = running;
        _apply_button_rule();
        if (_probe_again) {
            _probe_again = false;
            _probe_server();
        }
    });
}

// ---- Result actions ----

void MainWindow::_apply_fix() {
    const QString block = first_code_block(_output_buffer);
    if (block.isNull()) return;
    QString code = block.trimmed();
    // The editor turns every CR into a line break; doing it here makes the
    // preview show exactly the text that Apply puts in.
    code.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    code.replace(u'\r', u'\n');

    // QMessageBox::question built by hand, as it takes no details: the same
    // icon, title, text and buttons, added in its order and with no default
    // of ours, so Enter and Esc act as they did.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Apply Fix"),
                    QStringLiteral("Replace code with the corrected version?"),
                    QMessageBox::NoButton, this);
    box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    box.setDetailedText(unified_diff(code_editor->toPlainText(), code, QStringLiteral("editor"),
                                     QStringLiteral("fix")));
    const auto answer =
        box.exec() == -1 ? QMessageBox::Cancel : box.standardButton(box.clickedButton());
    if (answer != QMessageBox::Yes) return;
    // Through the document, so that one undo brings the user's code back.
    _replace_code(code);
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

    QString content = text;
#if defined(Q_OS_WIN)
    content.replace(QLatin1String("\n"), QLatin1String("\r\n"));
#endif
    // Written to a temporary file and renamed, so a failed save never leaves a
    // half-written file in place of a good one; written in place only where
    // the folder takes no new file but the file itself may be written.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    const QByteArray bytes = content.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        QMessageBox::critical(this, QStringLiteral("Error"), file.errorString());
        return;
    }
    _update_status_bar_msg(QStringLiteral("💾  Saved: ") + path);
}

// ---- Source editor ----

void MainWindow::_open_file() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open File"), QString(),
        QStringLiteral("Source (*.py *.c *.cpp *.cxx *.cc *.h *.hpp);;All (*)"));
    if (path.isEmpty()) return;
    _load_file(path);
}

// What Open File does once it has a path; a dropped file takes the same road.
bool MainWindow::_load_file(const QString& path, const QString& status_note) {
    const SourceFile source = read_source_file(path);
    if (!source.ok) {
        QMessageBox::critical(this, QStringLiteral("Error"), source.error);
        return false;
    }
    // A file of many megabytes takes seconds to lay out and colour.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // Rules about to be replaced would colour the whole new text, only for
    // the switch below to colour it again: take them off first.
    if (highlighter && _detect_lang_in(source.text, path) != current_lang) {
        SyntaxHighlighter::detach(highlighter);
        highlighter = nullptr;
    }
    current_file = path;
    code_editor->setPlainText(source.text);
    file_label->setText(QStringLiteral("📄  ") + QFileInfo(path).fileName());
    const QString lang = _detect_lang(path);
    _set_highlighter(lang);
    // One arg() call: a "%1" inside the path must stay text.
    _update_status_bar_msg(
        QStringLiteral("File: %1  ·  %2 lines  ·  %3")
            .arg(path, QString::number(count_lines(source.text)), lang.toUpper()) +
        status_note);
    _update_buttons();
    return true;
}

void MainWindow::_open_dropped(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const QString note = paths.size() > 1
                             ? QStringLiteral("  ·  first of %1 dropped files").arg(paths.size())
                             : QString();
    _load_file(paths.first(), note);
}

namespace {

// Rides in Clear's undo step: undoing Clear gives back the file that Clear
// let go of, redoing it lets go again.
class FileStateUndo : public QAbstractUndoItem {
  public:
    explicit FileStateUndo(std::function<void(bool file_back)> apply) : _apply(std::move(apply)) {}
    void undo() override { _apply(true); }
    void redo() override { _apply(false); }

  private:
    std::function<void(bool)> _apply;
};

}  // namespace

void MainWindow::_clear_code() {
    QTextDocument* doc = code_editor->document();
    QTextCursor step(doc);
    step.beginEditBlock();
    if (!current_file.isNull()) {
        // An undo of Clear brings back the file's text, so it brings back the
        // file too: its label, its name in the next analysis, its rules.
        const QString path = current_file;
        const QString lang = current_lang;
        doc->appendUndoItem(new FileStateUndo([this, path, lang](bool file_back) {
            current_file = file_back ? path : QString();
            file_label->setText(file_back ? QStringLiteral("📄  ") + QFileInfo(path).fileName()
                                          : QStringLiteral("No file loaded"));
            // Not from inside the document's undo: a new highlighter colours
            // the whole document.
            if (file_back)
                QTimer::singleShot(0, this, [this, path, lang] {
                    if (current_file == path) _set_highlighter(lang);
                });
        }));
    }
    // Through the document, so that undo brings the code back.
    _replace_code(QString());
    step.endEditBlock();
    file_label->setText(QStringLiteral("No file loaded"));
    current_file = QString();
    lines_label->setText(QStringLiteral("0 lines"));
    _update_buttons();
}

void MainWindow::_on_code_changed() {
    // Runs on every keystroke: the facts were brought up to date from the
    // edit alone, so nothing here reads the whole text.
    lines_label->setText(QStringLiteral("%1 lines").arg(_facts->line_count()));
    _update_buttons();
    if (current_file.isNull()) {
        const QString choice = lang_combo->currentText();
        const QString lang = choice != QLatin1String("Auto-detect")
                                 ? resolve_language(choice, QString(), QString())
                                 : _facts->language();
        if (lang != current_lang || !highlighter) _set_highlighter(lang);
    }
}

void MainWindow::_replace_code(const QString& text) {
    const bool stays_empty = text.isEmpty() && code_editor->document()->isEmpty();
    replace_text_undoable(code_editor, text);
    // Emptying an empty editor reports no change, yet the change handling
    // runs after every Clear or Apply.
    if (stays_empty) _on_code_changed();
}

void MainWindow::_set_highlighter(const QString& lang) {
    if (highlighter && lang == current_lang) return;
    current_lang = lang;
    // Layout off and the document's signals held: re-colouring a laid-out
    // document block by block would re-lay out the rest of it each time, and
    // format changes must not count as text changes.
    highlighter = SyntaxHighlighter::replace(code_editor->document(), highlighter, lang);
}

// ---- Server badge and model choice ----

void MainWindow::_set_current_model(const QString& model) {
    current_model = model;
    model_badge->setText(QStringLiteral("🤖  ") + model);
}

void MainWindow::_check_ollama_badge() {
    if (_badge_in_flight) {
        _badge_again = true;
        return;
    }
    _badge_in_flight = true;
    _server->fetch_state(this, [this](bool running, const QStringList& models) {
        _badge_in_flight = false;
        _show_server_state(running, models);
        if (_badge_again) {
            _badge_again = false;
            _check_ollama_badge();
        }
    });
}

void MainWindow::_show_server_state(bool running, const QStringList& models) {
    if (running) {
        ollama_badge->setText(QStringLiteral("✅  Ollama  (%1 models)").arg(models.size()));
        ollama_badge->setStyleSheet(QLatin1String(kServerRunning));
        if (!models.isEmpty() && !models.contains(current_model)) {
            const QString base = model_base_name(current_model);
            for (const QString& name : models) {
                if (name.contains(base)) {
                    _set_current_model(name);
                    break;
                }
            }
        }
    } else {
        ollama_badge->setText(QStringLiteral("❌  Ollama offline"));
        ollama_badge->setStyleSheet(QLatin1String(kServerOffline));
    }
    _server_up = running;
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
    QString pick = models.first();
    for (const QString& name : models) {
        if (name.toLower().contains(QLatin1String("code"))) {
            pick = name;
            break;
        }
    }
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
