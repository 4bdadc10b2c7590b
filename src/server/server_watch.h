#pragma once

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
    // An answer that came another way (a run's own probe).
    void note(bool up) { _up = up; }

  signals:
    void probed(bool up);
    void refreshed(bool up, const QStringList& models);

  private:
    ModelServerClient* _client;
    bool _up = false;
    bool _probing = false;
    bool _probe_again = false;
    bool _refreshing = false;
    bool _refresh_again = false;
};
