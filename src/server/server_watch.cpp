/*
 * Keeps the latest known server state and limits how often the client is asked. Probe and refresh
 * each have their own pair of flags, but both answers feed the same state and timer.
 */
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
        // Cleared before the signal, so a slot that calls probe() starts a new question at once.
        _probing = false;
        _answered(running);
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
        _answered(running);
        emit refreshed(running, models);
        if (_refresh_again) {
            _refresh_again = false;
            refresh();
        }
    });
}

void ServerWatch::probe_if_older(qint64 max_age_ms) {
    if (busy()) return;
    // Answers from refresh() and note() restart this timer too, so they also hold back a probe.
    if (_answered_at.isValid() && _answered_at.elapsed() < max_age_ms) return;
    probe();
}

void ServerWatch::note(bool up) {
    _answered(up);
}

void ServerWatch::_answered(bool up) {
    _up = up;
    _answered_at.start();
}
