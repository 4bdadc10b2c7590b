#pragma once

#include "setup/wizard_page.h"

#include <QPointer>
#include <QStringList>

class ModelDownload;
class ModelDownloads;
class QLabel;
class QProgressBar;
class QTextEdit;

// The download of the chosen model, shown as it goes: a bar, the latest line
// and a log. A download of the same model that is already running is joined,
// not started again. The download is not the page's: it goes on when the
// page is left, and its end is then reported elsewhere.
class DownloadPage : public WizardPage {
    Q_OBJECT
  public:
    DownloadPage(const QString& model, ModelDownloads* downloads, int start_delay_ms,
                 int done_delay_ms, QWidget* parent = nullptr);
    ~DownloadPage() override;

    void stop() override;

  private:
    friend struct WizardAccess;

    void _watch(ModelDownload* download);
    void _unwatch();
    void _progress(const QStringList& lines, int percent);
    void _done();
    void _failed(const QString& error);

    const int _done_delay_ms;
    QProgressBar* _bar;
    QLabel* _status;
    QTextEdit* _log;
    QPointer<ModelDownload> _download;  // the one shown, once there is one
};
