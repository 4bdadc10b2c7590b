#include "setup/setup_wizard.h"

#include "base/fonts.h"
#include "base/model_catalogue.h"
#include "base/settings.h"
#include "base/spoken_text.h"
#include "base/theme.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "server/ollama_server_thread.h"
#include "server/thread_keeper.h"
#include "setup/model_download.h"
#include "setup/model_downloads.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kLastPage = 4;

// Empties a layout, nested layouts included. Widgets are hidden at once, so
// they neither show nor take input, and deleted later: one of them may be the
// button whose click is being handled right now.
void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear_layout(inner);
        }
        delete item;  // a nested layout is its own item
    }
}

QLabel* add_label(QVBoxLayout* layout, const QString& text, const QFont& font,
                  Qt::Alignment align = {}) {
    auto* label = new QLabel(text);
    label->setFont(font);
    if (align) label->setAlignment(align);
    layout->addWidget(label);
    return label;
}

QLabel* add_styled_label(QVBoxLayout* layout, const QString& text, const char* style,
                         bool word_wrap = true) {
    auto* label = new QLabel(text);
    // Status lines carry the server's model names and messages, and settings.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString::fromLatin1(style));
    label->setWordWrap(word_wrap);
    layout->addWidget(label);
    return label;
}

// The button's words alone are its name for screen readers: no emoji, no
// arrow. Every text the wizard gives a button goes through here.
void set_button_text(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(spoken_text(text));
}

QPushButton* new_button(const QString& text, QWidget* parent = nullptr) {
    auto* button = new QPushButton(parent);
    set_button_text(button, text);
    return button;
}

void set_bar(QProgressBar* bar, int value) {
    bar->setRange(0, 1);
    bar->setValue(value);
}

// One paragraph per line, as plain text, the way append() lays them out, and
// the newest in view. The document's block limit drops the oldest.
void append_lines(QTextEdit* log, const QStringList& lines) {
    QTextDocument* doc = log->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString& line : lines) {
        if (!doc->isEmpty()) cursor.insertBlock();
        cursor.insertText(line);
    }
    cursor.endEditBlock();
    QScrollBar* bar = log->verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace

SetupWizard::SetupWizard(ModelServerClient* server, QWidget* parent, ModelDownloads* downloads,
                         const WizardPacing& pacing)
    : QDialog(parent),
      _server(server),
      _pacing(pacing),
      _downloads(downloads ? downloads : new ModelDownloads(server->endpoint(), this)) {
    setWindowTitle(QStringLiteral("⚙️  Tessaline AI Setup"));
    setFixedSize(600, 500);
    setStyleSheet(QString::fromUtf8(WIZARD_STYLE));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    chosen_model = QString::fromUtf8(DEFAULT_MODEL);
    _build();
    _current_page = -1;
    _build_pages();
    _show_page(0);
}

SetupWizard::~SetupWizard() {
    _unwatch_download();
    _retire_thread(_srv_thread);
}

void SetupWizard::done(int result) {
    ++_showing;
    _unwatch_download();
    QDialog::done(result);
}

void SetupWizard::_build() {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    _content = new QWidget(this);
    _layout->addWidget(_content, 1);

    auto* footer = new QFrame(this);
    // Bare declarations would reach Back and Next as well, over the dialog
    // sheet: both would lose their own surface, and Next its disabled look.
    footer->setStyleSheet(
        QStringLiteral(".QFrame { background:#181825; border-top:1px solid #313244; }"));
    footer->setFixedHeight(64);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 12, 20, 12);

    _btn_back = new_button(QStringLiteral("◀  Back"), footer);
    _btn_back->setFixedHeight(38);
    _btn_back->hide();
    // Enter must never go back: Back does not take the default when focused.
    _btn_back->setAutoDefault(false);
    connect(_btn_back, &QPushButton::clicked, this, &SetupWizard::_go_back);
    row->addWidget(_btn_back);
    row->addStretch();

    _btn_next = new_button(QStringLiteral("Next  ▶"), footer);
    _btn_next->setObjectName(QStringLiteral("btn_primary"));
    _btn_next->setFixedHeight(38);
    _btn_next->setMinimumWidth(140);
    // Enter triggers Next from anywhere on a page, and nothing while it is disabled.
    _btn_next->setDefault(true);
    row->addWidget(_btn_next);

    _layout->addWidget(footer);
}

void SetupWizard::_build_pages() {
    _pages = {&SetupWizard::_page_welcome, &SetupWizard::_page_ollama_check,
              &SetupWizard::_page_model_choice, &SetupWizard::_page_download,
              &SetupWizard::_page_done};
}

void SetupWizard::_show_page(int idx) {
    if (idx < 0 || idx >= _pages.size()) return;
    _current_page = idx;
    ++_showing;
    _unwatch_download();

    // The old page's fields point at widgets that are going away.
    _check_status = nullptr;
    _check_pb = nullptr;
    _check_detail = nullptr;
    _btn_install_hint = nullptr;
    _btn_retry = nullptr;
    _dl_pb = nullptr;
    _dl_status = nullptr;
    _dl_log = nullptr;

    if (QLayout* old = _content->layout()) {
        clear_layout(old);
        delete old;
    }
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(36, 30, 36, 20);
    layout->setSpacing(16);

    _btn_back->setVisible(idx > 0 && idx < kLastPage);
    _set_next_action(&SetupWizard::_go_next);
    (this->*_pages[idx])(layout);
    if (_btn_next->isEnabled()) _btn_next->setFocus();
}

void SetupWizard::_go_next() {
    _show_page(_current_page + 1);
}

void SetupWizard::_go_back() {
    if (_current_page > 0) _show_page(_current_page - 1);
}

void SetupWizard::_set_next_action(void (SetupWizard::*action)()) {
    disconnect(_btn_next, &QPushButton::clicked, nullptr, nullptr);
    connect(_btn_next, &QPushButton::clicked, this, action);
}

bool SetupWizard::_is_showing(int page, quint64 showing) const {
    return _current_page == page && _showing == showing;
}

void SetupWizard::_retire_thread(QThread* thread) {
    if (!thread) return;
    disconnect(thread, nullptr, this, nullptr);
    ThreadKeeper::adopt(thread);
}

// --- Page 0: welcome -------------------------------------------------------

void SetupWizard::_page_welcome(QVBoxLayout* layout) {
    set_button_text(_btn_next, QStringLiteral("Start  ▶"));
    _btn_next->setEnabled(true);
    add_label(layout, QStringLiteral("🧠"), ui_font(48), Qt::AlignCenter);
    add_label(layout, QStringLiteral("Welcome to\nTessaline AI"), ui_font(18, true),
              Qt::AlignCenter);
    QLabel* body =
        add_styled_label(layout,
                         QStringLiteral("This wizard will automatically configure everything:\n"
                                        "• Verify that Ollama is installed and running\n"
                                        "• Download the AI model directly within the app\n"
                                        "• No API key required — everything is local and free"),
                         "color:#A6ADC8; font-size:13px; line-height:1.6;");
    body->setAlignment(Qt::AlignCenter);
    layout->addStretch();
}

// --- Page 1: server check --------------------------------------------------

void SetupWizard::_page_ollama_check(QVBoxLayout* layout) {
    _btn_next->setEnabled(false);
    set_button_text(_btn_next, QStringLiteral("Next  ▶"));

    add_label(layout, QStringLiteral("🔍  Checking Ollama"), ui_font(16, true));
    _check_status =
        add_styled_label(layout, QStringLiteral("Checking..."), "color:#A6ADC8; font-size:13px;");
    _check_pb = new QProgressBar();
    _check_pb->setFixedHeight(8);
    _check_pb->setRange(0, 0);
    layout->addWidget(_check_pb);
    _check_detail =
        add_styled_label(layout, QString(), "color:#6C7086; font-size:12px; font-family:Consolas;");
    layout->addStretch();

    _btn_install_hint = new_button(QStringLiteral("📥  Open Ollama Download Page"));
    _btn_install_hint->hide();
    connect(_btn_install_hint, &QPushButton::clicked, this, &SetupWizard::_open_ollama_download);
    layout->addWidget(_btn_install_hint);

    _btn_retry = new_button(QStringLiteral("🔄  Retry"));
    _btn_retry->hide();
    connect(_btn_retry, &QPushButton::clicked, this, [this] { _show_page(1); });
    layout->addWidget(_btn_retry);

    const quint64 showing = _showing;
    QTimer::singleShot(_pacing.check_delay_ms, this, [this, showing] {
        if (_is_showing(1, showing)) _do_ollama_check();
    });
}

void SetupWizard::_do_ollama_check() {
    const quint64 showing = _showing;
    _server->probe_running(this, [this, showing](bool running) {
        if (_is_showing(1, showing)) _take_ollama_check(running);
    });
}

void SetupWizard::_take_ollama_check(bool running) {
    if (running) {
        _check_status->setText(QStringLiteral("✅  Ollama is already running!"));
        set_bar(_check_pb, 1);
        _btn_next->setEnabled(true);
        return;
    }

    if (ollama_is_installed()) {
        _check_status->setText(QStringLiteral("⏳  Ollama found — starting server..."));
        _check_detail->setText(QStringLiteral("Running: ollama serve"));
        _retire_thread(_srv_thread);
        _srv_thread = new OllamaServerThread(_server->endpoint());
        const quint64 showing = _showing;
        connect(_srv_thread, &OllamaServerThread::started_ok, this, [this, showing] {
            if (_is_showing(1, showing)) _ollama_ready();
        });
        connect(_srv_thread, &OllamaServerThread::failed, this,
                [this, showing](const QString& msg) {
                    if (_is_showing(1, showing)) _ollama_failed(msg);
                });
        _srv_thread->start();
        return;
    }

    const QString installer = get_ollama_install_url();
    if (!installer.isEmpty()) {
        _check_status->setText(QStringLiteral(
            "❌  Ollama not found on the system.\n\nDownload and install Ollama, then restart "
            "this window."));
        _check_detail->setText(QStringLiteral("Download: ") + installer);
        _btn_install_hint->show();
    } else {
        _check_status->setText(QStringLiteral(
            "❌  Ollama not found.\n\nInstall it with this command in the terminal, then click "
            "Retry:"));
        _check_detail->setText(
            QStringLiteral("curl -fsSL %1/install.sh | sh").arg(Settings::ollama_site()));
    }
    _btn_retry->show();
    set_bar(_check_pb, 0);
}

void SetupWizard::_ollama_ready() {
    _check_status->setText(QStringLiteral("✅  Ollama started successfully!"));
    set_bar(_check_pb, 1);
    _btn_next->setEnabled(true);
}

void SetupWizard::_ollama_failed(const QString& msg) {
    _check_status->setText(QStringLiteral("⚠️  ") + msg);
    set_bar(_check_pb, 0);
    _btn_retry->show();
}

void SetupWizard::_open_ollama_download() {
    QDesktopServices::openUrl(QUrl(Settings::ollama_site() + QStringLiteral("/download")));
}

// --- Page 2: model choice --------------------------------------------------

void SetupWizard::_page_model_choice(QVBoxLayout* layout) {
    _btn_next->setEnabled(true);
    set_button_text(_btn_next, QStringLiteral("Download model  ▶"));
    add_label(layout, QStringLiteral("🤖  Choose AI Model"), ui_font(16, true));

    // The rest of the page shows what is installed: it is built once the
    // server's list is in.
    const quint64 showing = _showing;
    _server->fetch_models(this, [this, showing, layout](const QStringList& installed) {
        if (_is_showing(2, showing)) _fill_model_choice(layout, installed);
    });
}

void SetupWizard::_fill_model_choice(QVBoxLayout* layout, const QStringList& installed) {
    if (!installed.isEmpty()) {
        add_styled_label(
            layout, QStringLiteral("✅  Already installed: ") + installed.join(QStringLiteral(", ")),
            "color:#A6E3A1; font-size:12px; background:#1E3A28; border:1px solid "
            "#A6E3A1; border-radius:6px; padding:6px 10px;");
    }

    // The previous page-2 group only holds buttons that are being deleted.
    delete _radio_group;
    _radio_group = new QButtonGroup(this);
    _radio_group->setExclusive(true);

    for (int i = 0; i < int(BUNDLED_MODELS.size()); ++i) {
        const BundledModel& entry = BUNDLED_MODELS[size_t(i)];
        const bool has = model_family_installed(entry.name_text(), installed);

        // ".QFrame" takes the card alone: a plain QFrame selector would box
        // and pad the labels in it, which are frames too, and clip their text.
        auto* card = new QFrame();
        card->setStyleSheet(QStringLiteral(
            ".QFrame { background:#252535; border:1px solid #313244; border-radius:10px; "
            "padding:2px; }.QFrame:hover { border-color:#45475A; }"
            "QLabel, QRadioButton { background:transparent; }"));
        auto* row = new QHBoxLayout(card);

        auto* radio = new QRadioButton();
        radio->setAccessibleName(entry.label_text());
        _radio_group->addButton(radio, i);
        radio->setChecked(i == 0);
        row->addWidget(radio);

        auto* texts = new QVBoxLayout();
        auto* upper = new QLabel(entry.label_text() + QStringLiteral("  ") +
                                 (has ? QStringLiteral("✅ installed") : entry.size_text()));
        upper->setFont(ui_font(12, true));
        upper->setStyleSheet(has ? QStringLiteral("color:#A6E3A1;")
                                 : QStringLiteral("color:#CDD6F4;"));
        texts->addWidget(upper);
        auto* lower = new QLabel(entry.desc_text());
        lower->setStyleSheet(QStringLiteral("color:#A6ADC8; font-size:11px;"));
        texts->addWidget(lower);
        row->addLayout(texts);
        row->addStretch();

        layout->addWidget(card);
    }
    layout->addStretch();

    _set_next_action(&SetupWizard::on_next_override);
}

void SetupWizard::on_next_override() {
    if (_current_page != 2 || !_radio_group) return;
    const int id = _radio_group->checkedId();
    if (id < 0 || id >= int(BUNDLED_MODELS.size())) return;
    chosen_model = BUNDLED_MODELS[size_t(id)].name_text();
    const quint64 showing = _showing;
    _server->fetch_models(this, [this, showing](const QStringList& installed) {
        if (_is_showing(2, showing))
            _show_page(model_family_installed(chosen_model, installed) ? 4 : 3);
    });
}

// --- Page 3: download ------------------------------------------------------

void SetupWizard::_page_download(QVBoxLayout* layout) {
    _btn_next->setEnabled(false);
    set_button_text(_btn_next, QStringLiteral("Next  ▶"));
    _btn_back->hide();

    add_label(layout, QStringLiteral("📥  Downloading: ") + chosen_model, ui_font(15, true));
    add_styled_label(layout,
                     QStringLiteral("Size: %1  —  speed depends on your connection.")
                         .arg(bundled_model_size(chosen_model)),
                     "color:#A6ADC8; font-size:12px;", false);

    _dl_pb = new QProgressBar();
    _dl_pb->setRange(0, 100);
    _dl_pb->setValue(0);
    _dl_pb->setFixedHeight(24);
    _dl_pb->setFormat(QStringLiteral("%p%"));
    layout->addWidget(_dl_pb);

    _dl_status = add_styled_label(layout, QStringLiteral("Starting download..."),
                                  "color:#A6ADC8; font-size:12px; font-family:Consolas;");

    _dl_log = new QTextEdit();
    _dl_log->setReadOnly(true);
    _dl_log->setFont(code_font(11));
    _dl_log->setMaximumHeight(140);
    _dl_log->document()->setMaximumBlockCount(ModelDownload::kLogLines);
    _dl_log->setAccessibleName(QStringLiteral("Download log"));
    // The document reports its new height after a change, not during it: the
    // log follows the range, so the newest line stays in view.
    QScrollBar* scroll = _dl_log->verticalScrollBar();
    connect(scroll, &QScrollBar::rangeChanged, scroll,
            [scroll](int, int max) { scroll->setValue(max); });
    layout->addWidget(_dl_log);
    layout->addStretch();

    // A download of this model that an earlier wizard started is still
    // running: show it rather than pull the model a second time.
    if (ModelDownload* running = _downloads->running(chosen_model)) {
        _watch_download(running);
        return;
    }
    const quint64 showing = _showing;
    QTimer::singleShot(_pacing.download_delay_ms, this, [this, showing] {
        if (_is_showing(3, showing)) _watch_download(_downloads->start(chosen_model));
    });
}

void SetupWizard::_watch_download(ModelDownload* download) {
    _download = download;
    download->set_viewer(this);
    // Joining a running download: its progress from the latest line on.
    if (!download->last_line().isNull())
        _on_pull_progress({download->last_line()}, download->percent());
    const quint64 showing = _showing;
    connect(download, &ModelDownload::progressed, this,
            [this, showing](const QStringList& lines, int percent) {
                if (_is_showing(3, showing)) _on_pull_progress(lines, percent);
            });
    connect(download, &ModelDownload::ended, this, [this, showing](bool ok, const QString& error) {
        if (!_is_showing(3, showing)) return;
        if (ok)
            _on_pull_done();
        else
            _on_pull_error(error);
    });
}

void SetupWizard::_unwatch_download() {
    if (!_download) return;
    disconnect(_download, nullptr, this, nullptr);
    _download->drop_viewer(this);
    _download = nullptr;
}

void SetupWizard::_on_pull_progress(const QStringList& lines, int percent) {
    if (!lines.isEmpty()) {
        _dl_status->setText(lines.last());
        append_lines(_dl_log, lines);
    }
    _dl_pb->setValue(percent);
}

void SetupWizard::_on_pull_done() {
    _dl_status->setText(QStringLiteral("✅  Download completed!"));
    _dl_pb->setValue(100);
    const quint64 showing = _showing;
    QTimer::singleShot(_pacing.done_delay_ms, this, [this, showing] {
        if (_is_showing(3, showing)) _show_page(4);
    });
}

void SetupWizard::_on_pull_error(const QString& err) {
    _dl_status->setText(QStringLiteral("❌  Error: ") + err);
    _btn_back->show();
}

// --- Page 4: done ----------------------------------------------------------

void SetupWizard::_page_done(QVBoxLayout* layout) {
    _btn_back->hide();
    set_button_text(_btn_next, QStringLiteral("🚀  Launch App"));
    _btn_next->setEnabled(true);

    add_label(layout, QStringLiteral("🎉"), ui_font(52), Qt::AlignCenter);
    add_label(layout, QStringLiteral("All set!"), ui_font(18, true), Qt::AlignCenter);
    QLabel* body = add_styled_label(
        layout,
        QStringLiteral("Active model:  %1\n\nYou can now start analyzing and fixing your code.\n"
                       "The model will stay installed — no more downloads on next launches.")
            .arg(chosen_model),
        "color:#A6ADC8; font-size:13px; text-align:center;");
    body->setAlignment(Qt::AlignCenter);
    layout->addStretch();

    _set_next_action(&SetupWizard::_finish);
}

void SetupWizard::_finish() {
    if (_completed) return;
    _completed = true;
    emit setup_complete(chosen_model);
    accept();
}
