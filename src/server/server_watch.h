#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class ModelServerClient;

// The window's view of the model server: the state the last answer gave, and
// fresh questions folded so that at most one of each kind is in flight; the
// calls that arrive meanwhile fold into one more, asked when it answers.
class ServerWatch : public QObject {
    Q_OBJECT
  public:
    explicit ServerWatch(ModelServerClient* client, QObject* parent = nullptr);

    ModelServerClient* client() const { return _client; }
    bool up() const { return _up; }  // as the last answer said; false before the first
    bool busy() const { return _probing || _refreshing; }

    // Whether the server answers; `probed` follows.
    void probe();
    // The badge's question, whether it answers and with which models;
    // `refreshed` follows.
    void refresh();
    // Whether the server answers, asked only when no question is in flight
    // and the last answer is older than `max_age_ms` (or there is none):
    // what a change of the code asks, so that typing costs the server at
    // most one question per that time. `probed` follows, if asked.
    void probe_if_older(qint64 max_age_ms);
    // An answer that came another way.
    void note(bool up);

  signals:
    void probed(bool up);
    void refreshed(bool up, const QStringList& models);

  private:
    ModelServerClient* _client;
    void _answered(bool up);

    bool _up = false;
    QElapsedTimer _answered_at;  // invalid before the first answer
    bool _probing = false;
    bool _probe_again = false;
    bool _refreshing = false;
    bool _refresh_again = false;
};
