#include "setup/download_page.h"

#include "base/fonts.h"
#include "base/model_catalogue.h"
#include "base/theme.h"
#include "setup/model_download.h"
#include "setup/model_downloads.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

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

DownloadPage::DownloadPage(const QString& model, ModelDownloads* downloads, int start_delay_ms,
                           int done_delay_ms, QWidget* parent)
    : WizardPage(Download, parent), _done_delay_ms(done_delay_ms) {
    set_next(QStringLiteral("Next  ▶"), false);
    // No way back while the download runs; a failure opens it.
    set_back(false);

    add_label(QStringLiteral("📥  Downloading: ") + model, ui_font(15, true));
    add_styled_label(QStringLiteral("Size: %1  —  speed depends on your connection.")
                         .arg(bundled_model_size(model)),
                     style::wizard_text(12), false);

    _bar = new QProgressBar(this);
    _bar->setRange(0, 100);
    _bar->setValue(0);
    _bar->setFixedHeight(24);
    _bar->setFormat(QStringLiteral("%p%"));
    page_layout()->addWidget(_bar);

    _status = add_styled_label(QStringLiteral("Starting download..."),
                               style::wizard_text(12, "font-family:Consolas;"));

    _log = new QTextEdit(this);
    _log->setReadOnly(true);
    _log->setFont(code_font(11));
    _log->setMaximumHeight(140);
    _log->document()->setMaximumBlockCount(ModelDownload::kLogLines);
    _log->setAccessibleName(QStringLiteral("Download log"));
    // The document reports its new height after a change, not during it: the
    // log follows the range, so the newest line stays in view.
    QScrollBar* scroll = _log->verticalScrollBar();
    connect(scroll, &QScrollBar::rangeChanged, scroll,
            [scroll](int, int max) { scroll->setValue(max); });
    page_layout()->addWidget(_log);
    page_layout()->addStretch();

    // A download of this model that an earlier wizard started is still
    // running: show it rather than pull the model a second time.
    if (ModelDownload* running = downloads->running(model)) {
        _watch(running);
        return;
    }
    QTimer::singleShot(start_delay_ms, events(),
                       [this, downloads, model] { _watch(downloads->start(model)); });
}

DownloadPage::~DownloadPage() {
    _unwatch();
}

void DownloadPage::stop() {
    _unwatch();
    WizardPage::stop();
}

void DownloadPage::_watch(ModelDownload* download) {
    _download = download;
    download->set_viewer(this);
    // Joining a running download: its progress from the latest line on.
    if (!download->last_line().isNull()) _progress({download->last_line()}, download->percent());
    connect(download, &ModelDownload::progressed, events(),
            [this](const QStringList& lines, int percent) { _progress(lines, percent); });
    connect(download, &ModelDownload::ended, events(), [this](bool ok, const QString& error) {
        if (ok)
            _done();
        else
            _failed(error);
    });
}

void DownloadPage::_unwatch() {
    if (!_download) return;
    if (events()) disconnect(_download, nullptr, events(), nullptr);
    _download->drop_viewer(this);
    _download = nullptr;
}

void DownloadPage::_progress(const QStringList& lines, int percent) {
    if (!lines.isEmpty()) {
        _status->setText(lines.last());
        append_lines(_log, lines);
    }
    _bar->setValue(percent);
}

void DownloadPage::_done() {
    _status->setText(QStringLiteral("✅  Download completed!"));
    _bar->setValue(100);
    QTimer::singleShot(_done_delay_ms, events(), [this] { emit go(Done); });
}

void DownloadPage::_failed(const QString& error) {
    _status->setText(QStringLiteral("❌  Error: ") + error);
    emit back_visible(true);
}
