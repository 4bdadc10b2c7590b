#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "server/ollama_api.h"

class ModelDownload;

// The model downloads of the session. It lives as long as the main window,
// so a download goes on when the wizard that started it closes, a later
// wizard shows it instead of pulling the same model again, and its end still
// reaches the main window. At exit a running download is abandoned: its
// worker goes to ThreadKeeper.
class ModelDownloads : public QObject {
    Q_OBJECT
  public:
    explicit ModelDownloads(const ModelServerEndpoint& server, QObject* parent = nullptr);

    // The running download of exactly this model name, if any.
    ModelDownload* running(const QString& model) const;
    // The running download of `model`, or else a new one, started.
    ModelDownload* start(const QString& model);
    // The oldest running download that no page shows, if any.
    ModelDownload* unseen() const;

  signals:
    // A download started, moved on, ended, or was shown or left by a page.
    void changed();
    // A download ended while no page was showing it.
    void ended_unseen(const QString& model, bool ok, const QString& error);

  private:
    const ModelServerEndpoint _server;
    QList<ModelDownload*> _running;  // children; each leaves once it has ended
};
