#include "setup/server_check_page.h"

#include "base/fonts.h"
#include "base/settings.h"
#include "base/spoken_text.h"
#include "base/thread_keeper.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "server/ollama_server_thread.h"
#include "server/server_place.h"
#include "setup/setup_style.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char* const kCopy = "📋  Copy";

// The bar measures only while the check is open (it is then a busy
// indicator, without a figure); once the check has decided, the status line
// says how, and the bar is put away. Its value still tells the outcome: 1
// ready, 0 not. Its room is kept, so that nothing below it moves.
void set_bar(QProgressBar* bar, int value) {
    bar->setRange(0, 1);
    bar->setValue(value);
    bar->hide();
}

// Where the page looks for the server, as the settings named it (the base
// never holds credentials).
QString address_text(const ModelServerEndpoint& server) {
    if (!server.remote)
        return QCoreApplication::translate("ServerCheckPage", "Address: %1 (this machine)")
            .arg(server.base);
    return QCoreApplication::translate("ServerCheckPage", "Address: ") + server.base;
}

bool plain_remote(const ModelServerEndpoint& server) {
    return server.remote && !server.base.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

}  // namespace

ServerCheckPage::ServerCheckPage(ModelServerClient* server, int check_delay_ms, QWidget* parent)
    : WizardPage(ServerCheck, parent), _server(server) {
    set_next(tr("Next  ▶"), false);

    add_label(tr("🔍  Checking Ollama"), ui_font(16, true));

    // Where it looks: an address from OLLAMA_HOST is the first thing to
    // check when nothing answers.
    const ModelServerEndpoint& endpoint = _server->endpoint();
    if (endpoint.address_error.isEmpty()) {
        auto* where_row = new QHBoxLayout();
        where_row->setSpacing(6);
        _address = new QLabel(address_text(endpoint), this);
        _address->setTextFormat(Qt::PlainText);
        _address->setStyleSheet(style::wizard_text(12));
        _address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        where_row->addWidget(_address);
        // In the words and colour the window's header uses for it.
        if (plain_remote(endpoint)) {
            _not_encrypted = new QLabel(tr("· not encrypted"), this);
            _not_encrypted->setStyleSheet(style::wizard_error());
            _not_encrypted->setToolTip(
                tr("Plain http to another machine: your code and prompts cross the "
                   "network as they are. Use https to protect them."));
            where_row->addWidget(_not_encrypted);
        }
        where_row->addStretch();
        page_layout()->addLayout(where_row);
    }

    _status = add_styled_label(tr("Checking..."), style::wizard_text(13));
    _bar = new QProgressBar(this);
    _bar->setFixedHeight(14);
    _bar->setTextVisible(false);
    _bar->setAccessibleName(tr("Checking Ollama"));
    _bar->setRange(0, 0);
    // A busy bar has no figure; the value is set all the same, so that what
    // a screen reader is told was set rather than the bar's "no value".
    _bar->setValue(0);
    QSizePolicy keep = _bar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _bar->setSizePolicy(keep);
    page_layout()->addWidget(_bar);

    // The install command can be selected, or copied whole with one click.
    auto* detail_row = new QHBoxLayout();
    _detail = new QLabel(this);
    _detail->setTextFormat(Qt::PlainText);
    _detail->setStyleSheet(style::wizard_detail());
    _detail->setWordWrap(true);
    _detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detail_row->addWidget(_detail, 1);
    _copy = new QPushButton(QString::fromUtf8(kCopy), this);
    _copy->setAccessibleName(tr("Copy the install command"));
    _copy->hide();
    connect(_copy, &QPushButton::clicked, this, &ServerCheckPage::copy_command);
    detail_row->addWidget(_copy, 0, Qt::AlignTop);
    page_layout()->addLayout(detail_row);
    page_layout()->addStretch();

    _install_hint = new QPushButton(tr("📥  Open Ollama Download Page"), this);
    _install_hint->setAccessibleName(spoken_text(_install_hint->text()));
    _install_hint->hide();
    connect(_install_hint, &QPushButton::clicked, this, &ServerCheckPage::open_download);
    page_layout()->addWidget(_install_hint);

    _retry = new QPushButton(tr("🔄  Retry"), this);
    _retry->setAccessibleName(spoken_text(_retry->text()));
    _retry->hide();
    connect(_retry, &QPushButton::clicked, this, &ServerCheckPage::retry);
    page_layout()->addWidget(_retry);

    QTimer::singleShot(check_delay_ms, events(), [this] { _check(); });
}

ServerCheckPage::~ServerCheckPage() {
    // Its signals reached only the page's events, which are gone with it.
    if (_launcher) ThreadKeeper::adopt(_launcher);
}

void ServerCheckPage::_check() {
    if (!_server->endpoint().address_error.isEmpty()) {
        _show_address_error();
        return;
    }
    _server->probe_running(events(), [this](bool running) { _take_check(running); });
}

void ServerCheckPage::_take_check(bool running) {
    if (running) {
        _status->setText(tr("✅  Ollama is already running!"));
        set_bar(_bar, 1);
        emit next_enabled(true);
        return;
    }

    if (_server->endpoint().remote) {
        _wait_for_remote();
        return;
    }

    if (ollama_is_installed()) {
        _status->setText(tr("⏳  Ollama found — starting server..."));
        _detail->setText(tr("Running: ollama serve"));
        _launcher = new OllamaServerThread(_server->endpoint());
        connect(_launcher, &OllamaServerThread::started_ok, events(), [this] { _started(); });
        connect(_launcher, &OllamaServerThread::failed, events(),
                [this](const QString& msg) { _failed(msg); });
        _launcher->start();
        return;
    }

    const QString installer = get_ollama_install_url();
    if (!installer.isEmpty()) {
        _status->setText(
            tr("❌  Ollama not found on the system.\n\nDownload and install Ollama, then restart "
               "this window."));
        _detail->setText(tr("Download: ") + installer);
        _install_hint->show();
    } else {
        _status->setText(
            tr("❌  Ollama not found.\n\nInstall it with this command in the terminal, then click "
               "Retry:"));
        _detail->setText(
            QStringLiteral("curl -fsSL %1/install.sh | sh").arg(Settings::ollama_site()));  // notr
        _copy->show();
    }
    _retry->show();
    set_bar(_bar, 0);
}

void ServerCheckPage::_wait_for_remote() {
    const ModelServerEndpoint& server = _server->endpoint();
    _status->setText(tr("⏳  Waiting for %1...\n\nIt runs on another machine: start it "
                        "there listening on the network (OLLAMA_HOST=0.0.0.0 ollama "
                        "serve), or check the address.")
                         .arg(server_tagline(server)));
    _detail->setText(server_tool_tip(server));
    _retry->show();
    // Probes one at a time, each after the last has answered, for as long as
    // the page shows: a silent far server holds each for its whole time-out.
    QTimer::singleShot(server.launch_interval_ms, events(), [this] {
        _server->probe_running(events(), [this](bool running) { _take_remote_probe(running); });
    });
}

void ServerCheckPage::_take_remote_probe(bool running) {
    if (!running) {
        _wait_for_remote();
        return;
    }
    _status->setText(tr("✅  %1 is running!").arg(server_tagline(_server->endpoint())));
    _retry->hide();
    set_bar(_bar, 1);
    emit next_enabled(true);
}

void ServerCheckPage::_show_address_error() {
    _status->setText(QStringLiteral("❌  ") + _server->endpoint().address_error +
                     tr("\n\nCorrect it, then start Tessaline AI again."));
    set_bar(_bar, 0);
}

void ServerCheckPage::_started() {
    _status->setText(tr("✅  Ollama started successfully!"));
    set_bar(_bar, 1);
    emit next_enabled(true);
}

void ServerCheckPage::_failed(const QString& msg) {
    _status->setText(QStringLiteral("⚠️  ") + msg);
    set_bar(_bar, 0);
    _retry->show();
}

void ServerCheckPage::copy_command() {
    QGuiApplication::clipboard()->setText(_detail->text());
    _copy->setText(tr("✅  Copied"));
    QTimer::singleShot(2000, events(), [this] { _copy->setText(QString::fromUtf8(kCopy)); });
}

void ServerCheckPage::open_download() {
    const QString page = Settings::ollama_site() + QStringLiteral("/download");
    // Without xdg-open or a known browser nothing opens: the address then
    // stands where the user can copy it.
    if (!QDesktopServices::openUrl(QUrl(page)))
        _detail->setText(tr("No web browser could be opened. Download: ") + page);
}
