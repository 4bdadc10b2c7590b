#pragma once

#include "server/http_client.h"

#include <QList>
#include <QString>
#include <QStringList>

// The model server's address when the settings name none: this machine.
extern const char* const OLLAMA_BASE;  // "http://127.0.0.1:11434"

// Where requests go and how long each may wait. A plain value: every thread
// that talks to the server keeps its own copy, so a thread that outlives the
// window never reaches into it. Production reads it from the settings
// (model_server_from_settings); tests point the base at the double and
// shorten the schedules.
struct ModelServerEndpoint {
    QString base = QString::fromLatin1(OLLAMA_BASE);  // never holds credentials
    // On another machine: reached through the environment's proxy, and never
    // started from here.
    bool remote = false;
    QString user;  // basic authentication for a reverse proxy, when not empty
    QString password;
    QString api_key;  // sent as a bearer token, when not empty
    // The address setting could not be read: nothing is sent anywhere, and
    // every request fails with this text.
    QString address_error;
    // What `ollama serve` is told to listen on (its OLLAMA_HOST); empty for
    // its own default.
    QString serve_address;
    int running_ms = 3000;     // the "is it running" probe, whole exchange
    int models_ms = 5000;      // the model list, whole exchange
    int generate_ms = 180000;  // analysis: the connection and each wait for a line
    int pull_ms = 600000;      // download: the connection and each wait for a line
    int delete_ms = 60000;     // removing a model: each wait for the reply
    // The largest context an analysis asks for (num_ctx), from the setting
    // MAX_CONTEXT; the same default as the setting's (DEFAULT_MAX_CONTEXT).
    int max_context = 32768;
    int launch_probes = 20;         // server start: probes after `ollama serve` ...
    int launch_interval_ms = 1000;  // ... this far apart

    QString url(const QString& path) const { return base + path; }
    // The request for `path`, with the route and credentials above.
    HttpClient::Target request(const QString& path) const;
};

// A model list longer than this is refused whole rather than kept.
constexpr qint64 MAX_TAGS_BODY = 16 * 1000 * 1000;
// A stream line longer than this ends the stream with an error.
constexpr qint64 MAX_STREAM_LINE = 8 * 1000 * 1000;

// One installed model as /api/tags tells it. Details the server leaves out
// are empty (size 0).
struct InstalledModel {
    QString name;
    qint64 size = 0;             // bytes on disk
    QString parameter_size;      // "7.6B"
    QString quantization_level;  // "Q4_K_M"
};

// How a delete went: ok, or the server's own message (or the transport's).
struct DeleteOutcome {
    bool ok = false;
    QString error;
};

// The probes. None of them throws, shows anything or keeps state; every
// failure reads as "not running", "no models" or "not installed". Those
// that ask the server block: call them on a worker thread (ModelServerClient
// runs them there for the user-interface thread). A cancelled probe reads as
// a failure.
bool ollama_is_running(const ModelServerEndpoint& server, CancelToken* cancel = nullptr);
QStringList ollama_list_models(const ModelServerEndpoint& server, CancelToken* cancel = nullptr);
// The installed models with their sizes and details; empty on any failure,
// as for ollama_list_models.
QList<InstalledModel> ollama_list_installed(const ModelServerEndpoint& server,
                                            CancelToken* cancel = nullptr);
// Removes a model through DELETE /api/delete. Blocks: call it on a worker.
DeleteOutcome ollama_delete_model(const ModelServerEndpoint& server, const QString& model,
                                  CancelToken* cancel = nullptr);
bool ollama_is_installed();
QString get_ollama_install_url();  // null QString for "none"

// The installer address for an operating system: "Windows" and "Darwin"
// (macOS) have their own installers; any other name, such as the "linux"
// that get_ollama_install_url passes on Linux, has none.
QString ollama_install_url_for(const QString& system_name);
