#include "setup/download_page.h"

#include "base/byte_size.h"
#include "base/fonts.h"
#include "base/model_catalogue.h"
#include "base/palette.h"
#include "base/spoken_text.h"
#include "setup/model_download.h"
#include "setup/model_downloads.h"
#include "setup/setup_style.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Drops `replaced` paragraphs from the end, then adds `lines`, one paragraph
// each, as plain text; the document's block limit drops the oldest.
void update_lines(QTextEdit* log, int replaced, const QStringList& lines) {
    QTextDocument* doc = log->document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (replaced > 0 && !doc->isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // The emptied paragraph takes the first new line.
        if (!lines.isEmpty()) cursor.insertText(lines.first());
    } else {
        cursor.movePosition(QTextCursor::End);
        if (!lines.isEmpty()) {
            if (!doc->isEmpty()) cursor.insertBlock();
            cursor.insertText(lines.first());
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        cursor.insertBlock();
        cursor.insertText(lines.at(i));
    }
    cursor.endEditBlock();
    QScrollBar* bar = log->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString size_line(const QString& size) {
    return QCoreApplication::translate("DownloadPage",
                                       "Size: %1  —  speed depends on your connection.")
        .arg(size);
}

// A bar that no longer moves: what the download reached, in the colour of
// a track rather than of progress.
QString stopped_bar_style() {
    return QStringLiteral("QProgressBar::chunk { background:%1; }")
        .arg(QLatin1String(palette::SURFACE2));
}

QPushButton* page_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(spoken_text(text));
    return button;
}

}  // namespace

DownloadPage::DownloadPage(const QString& model, ModelDownloads* downloads, int start_delay_ms,
                           int done_delay_ms, QWidget* parent)
    : WizardPage(Download, parent),
      _model(model),
      _downloads(downloads),
      _done_delay_ms(done_delay_ms),
      _size_from_server(bundled_model_size(model) == QLatin1String("?")) {
    set_next(tr("Next  ▶"), false);
    // No way back while the download runs; a failure or a cancel opens it.
    set_back(false);

    add_label(tr("📥  Downloading: ") + model, ui_font(15, true))->setTextFormat(Qt::PlainText);
    _size = add_styled_label(size_line(bundled_model_size(model)), style::wizard_text(12), false);

    // The percentage stands beside the bar rather than on it: no one text
    // colour reads on both the light fill and the dark track.
    auto* bar_row = new QHBoxLayout();
    _bar = new QProgressBar(this);
    _bar->setRange(0, 100);
    _bar->setValue(0);
    _bar->setFixedHeight(24);
    _bar->setFormat(QStringLiteral("%p%"));
    _bar->setTextVisible(false);
    _bar->setAccessibleName(tr("Download progress"));
    bar_row->addWidget(_bar, 1);
    _pct = new QLabel(QStringLiteral("0%"), this);
    _pct->setStyleSheet(style::wizard_percent());
    _pct->setMinimumWidth(44);
    _pct->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar_row->addWidget(_pct);
    page_layout()->addLayout(bar_row);

    auto* status_row = new QHBoxLayout();
    _status = new QLabel(tr("Starting download..."), this);
    _status->setTextFormat(Qt::PlainText);
    _status->setStyleSheet(style::wizard_text(12, "font-family:Consolas;"));
    _status->setWordWrap(true);
    status_row->addWidget(_status, 1);
    _rate = new QLabel(this);
    _rate->setTextFormat(Qt::PlainText);
    _rate->setStyleSheet(style::wizard_text(12));
    _rate->setAlignment(Qt::AlignRight | Qt::AlignTop);
    _rate->setAccessibleName(tr("Speed and time left"));
    status_row->addWidget(_rate, 0, Qt::AlignTop);
    page_layout()->addLayout(status_row);

    _log = new QTextEdit(this);
    _log->setReadOnly(true);
    _log->setFont(code_font(11));
    _log->setMaximumHeight(140);
    _log->document()->setMaximumBlockCount(ModelDownload::kLogLines);
    _log->setAccessibleName(tr("Download log"));
    // The document reports its new height after a change, not during it: the
    // log follows the range, so the newest line stays in view.
    QScrollBar* scroll = _log->verticalScrollBar();
    connect(scroll, &QScrollBar::rangeChanged, scroll,
            [scroll](int, int max) { scroll->setValue(max); });
    page_layout()->addWidget(_log);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _retry_button = page_button(tr("🔄  Retry"), this);
    _retry_button->hide();
    connect(_retry_button, &QPushButton::clicked, this, [this] {
        if (!stopped()) _retry();
    });
    buttons->addWidget(_retry_button);
    _cancel_button = page_button(tr("Cancel"), this);
    connect(_cancel_button, &QPushButton::clicked, this, &DownloadPage::_cancel);
    buttons->addWidget(_cancel_button);
    page_layout()->addLayout(buttons);
    page_layout()->addStretch();

    // The speed changes between lines too: it falls during a stall.
    auto* tick = new QTimer(events());
    connect(tick, &QTimer::timeout, events(), [this] { _show_rate(); });
    tick->start(1000);

    // A download of this model that an earlier wizard started is still
    // running: show it rather than pull the model a second time.
    if (ModelDownload* running = downloads->running(model)) {
        _watch(running);
        return;
    }
    QTimer::singleShot(start_delay_ms, events(), [this] { _watch(_downloads->start(_model)); });
}

DownloadPage::~DownloadPage() {
    _unwatch();
}

void DownloadPage::stop() {
    _unwatch();
    WizardPage::stop();
}

bool DownloadPage::escape() {
    if (stopped() || !_download || !_download->is_running()) return false;
    if (findChild<QMessageBox*>()) return true;  // already asking
    auto* box =
        new QMessageBox(QMessageBox::Question, tr("Cancel Download"),
                        tr("Cancel the download of %1?\n\nThe server keeps what it already has: "
                           "downloading this model again resumes from there.")
                            .arg(_model),
                        QMessageBox::Yes | QMessageBox::No, this);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, events(), [this](int answer) {
        if (answer == QMessageBox::Yes) _cancel();
    });
    box->open();
    return true;
}

void DownloadPage::_watch(ModelDownload* download) {
    _download = download;
    download->set_viewer(this);
    // Joining a running download: its log and state so far.
    if (!download->log().isEmpty()) _progress(0, download->log(), download->percent());
    connect(download, &ModelDownload::progressed, events(),
            [this](int replaced, const QStringList& lines, int percent) {
                _progress(replaced, lines, percent);
            });
    connect(download, &ModelDownload::ended, events(), [this](bool ok, const QString& error) {
        if (ok)
            _done();
        else if (_download && _download->was_cancelled())
            _cancelled();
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

void DownloadPage::_progress(int replaced, const QStringList& lines, int percent) {
    if (!lines.isEmpty()) {
        _status->setText(lines.last());
        update_lines(_log, replaced, lines);
    }
    _show_percent(percent);
    _show_rate();
    _show_size();
}

void DownloadPage::_show_size() {
    // A model from outside the catalogue: its size is what the server tells.
    if (!_size_from_server || !_download) return;
    const qint64 total = _download->total_bytes();
    if (total > 0) _size->setText(size_line(byte_size_text(total)));
}

void DownloadPage::_show_percent(int percent) {
    _bar->setValue(percent);
    _pct->setText(QStringLiteral("%1%").arg(_bar->value()));
}

void DownloadPage::_show_rate() {
    _rate->setText(_download ? _download->rate_text() : QString());
}

void DownloadPage::_cancel() {
    if (_download) _download->cancel();
}

void DownloadPage::_retry() {
    _unwatch();
    _log->clear();
    _status->setText(tr("Starting download..."));
    _bar->setStyleSheet(QString());
    _bar->setEnabled(true);
    _pct->setEnabled(true);
    _pct->setStyleSheet(style::wizard_percent());
    _show_percent(0);
    _rate->clear();
    _retry_button->hide();
    _cancel_button->show();
    _cancel_button->setFocus();
    emit back_visible(false);
    _watch(_downloads->start(_model));
}

// After a cancel or a failure: the share of the model the server holds (it
// keeps it for the next try), never the percentage of whichever part came
// last, which may be a small one, done.
void DownloadPage::_show_reached() {
    const int reached = _download ? _download->reached_percent() : -1;
    _show_percent(std::max(reached, 0));
    _bar->setStyleSheet(stopped_bar_style());
    _bar->setEnabled(false);
    _pct->setEnabled(false);
    _pct->setStyleSheet(style::wizard_percent() +
                        QStringLiteral(" color:%1;").arg(QLatin1String(palette::OVERLAY)));
}

void DownloadPage::_done() {
    _status->setText(tr("✅  Download completed!"));
    _show_percent(100);
    _rate->clear();
    _cancel_button->hide();
    QTimer::singleShot(_done_delay_ms, events(), [this] { emit go(Done); });
}

void DownloadPage::_failed(const QString& error) {
    _status->setText(tr("❌  Error: ") + error);
    _show_reached();
    _rate->clear();
    _cancel_button->hide();
    _retry_button->show();
    emit back_visible(true);
}

void DownloadPage::_cancelled() {
    _status->setText(
        tr("⏹  Download cancelled. The server keeps what it already has: Retry "
           "resumes from there."));
    _show_reached();
    _rate->clear();
    _cancel_button->hide();
    _retry_button->show();
    _retry_button->setFocus();
    emit back_visible(true);
}
