/*
 * Keeps one download per model name and shares it between callers. start() looks the name up and,
 * on a miss, creates a child, wires its signals and launches it; the ended handler takes it off
 * the list again, so the same name can then be pulled anew.
 */
#include "setup/model_downloads.h"

#include "setup/model_download.h"

ModelDownloads::ModelDownloads(const ModelServerEndpoint& server, QObject* parent)
    : QObject(parent), _server(server) {}

ModelDownload* ModelDownloads::running(const QString& model) const {
    for (ModelDownload* download : _running)
        if (download->model == model) return download;
    return nullptr;
}

ModelDownload* ModelDownloads::unseen() const {
    for (ModelDownload* download : _running)
        if (download->is_running() && !download->has_viewer()) return download;
    return nullptr;
}

ModelDownload* ModelDownloads::start(const QString& model) {
    if (ModelDownload* download = running(model)) return download;
    auto* download = new ModelDownload(model, _server, this);
    _running.append(download);
    // Connected before any page's own connection, so the main window hears of
    // an unseen end before a page could react.
    connect(download, &ModelDownload::ended, this, [this, download](bool ok, const QString& error) {
        // Off the list before the signals go out, so a slot that calls start() with the same model
        // gets a new download; deleteLater() because this download is still emitting.
        _running.removeOne(download);
        download->deleteLater();
        if (!download->has_viewer()) emit ended_unseen(download->model, ok, error);
        emit changed();
    });
    connect(download, &ModelDownload::progressed, this, &ModelDownloads::changed);
    connect(download, &ModelDownload::viewer_changed, this, &ModelDownloads::changed);
    download->start();
    emit changed();
    return download;
}
