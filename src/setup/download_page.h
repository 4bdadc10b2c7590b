#pragma once

#include "setup/wizard_page.h"

#include <QPointer>
#include <QStringList>

class ModelDownload;
class ModelDownloads;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

// The download of the chosen model, shown as it goes: a bar with its
// percentage beside it, the latest line with the speed and time left, and a
// log. A download of the same model that is already running is joined, not
// started again. The download is not the page's: it goes on when the
// wizard is closed, and its end is then reported elsewhere. Cancel (or Esc,
// after asking) stops it; the server keeps what it has, so Retry resumes.
// Retry starts the download again on this same page: its widgets stay the
// ones the user (and a screen reader) was following.
class DownloadPage : public WizardPage {
    Q_OBJECT
  public:
    DownloadPage(const QString& model, ModelDownloads* downloads, int start_delay_ms,
                 int done_delay_ms, QWidget* parent = nullptr);
    ~DownloadPage() override;

    void stop() override;
    // While the download runs, Esc asks whether to cancel it.
    bool escape() override;

  private:
    friend struct WizardAccess;

    void _watch(ModelDownload* download);
    void _unwatch();
    void _progress(int replaced, const QStringList& lines, int percent);
    void _show_percent(int percent);
    void _show_rate();
    void _show_size();
    void _cancel();
    void _retry();
    void _done();
    void _failed(const QString& error);
    void _cancelled();
    void _show_reached();

    const QString _model;
    ModelDownloads* const _downloads;
    const int _done_delay_ms;
    const bool _size_from_server;  // the catalogue does not know the size
    QLabel* _size;
    QProgressBar* _bar;
    QLabel* _pct;
    QLabel* _status;
    QLabel* _rate;
    QTextEdit* _log;
    QPushButton* _cancel_button;
    QPushButton* _retry_button;
    QPointer<ModelDownload> _download;  // the one shown, once there is one
};
