#include "server/server_watch.h"

#include "server/model_server_client.h"

ServerWatch::ServerWatch(ModelServerClient* client, QObject* parent)
    : QObject(parent), _client(client) {}

void ServerWatch::probe() {
    if (_probing) {
        _probe_again = true;
        return;
    }
    _probing = true;
    _client->probe_running(this, [this](bool running) {
        _probing = false;
        _up = running;
        emit probed(running);
        if (_probe_again) {
            _probe_again = false;
            probe();
        }
    });
}

void ServerWatch::refresh() {
    if (_refreshing) {
        _refresh_again = true;
        return;
    }
    _refreshing = true;
    _client->fetch_state(this, [this](bool running, const QStringList& models) {
        _refreshing = false;
        _up = running;
        emit refreshed(running, models);
        if (_refresh_again) {
            _refresh_again = false;
            refresh();
        }
    });
}
