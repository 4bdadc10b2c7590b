#include "server/ollama_server_thread.h"

#include "server/http_client.h"
#include "server/ollama_api.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString kProgram = QStringLiteral("ollama");

QString not_found_message() {
    return QCoreApplication::translate("OllamaServerThread",
                                       "Command 'ollama' not found. Please install Ollama first.");
}

// Sleeps in short slices so that a closing application is not held up for
// the whole interval. Returns false when the process is shutting down.
bool pause(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (HttpClient::shutting_down()) return false;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(50, deadline.remainingTime())));
    }
    return !HttpClient::shutting_down();
}

}  // namespace

OllamaServerThread::OllamaServerThread(const ModelServerEndpoint& server) : _server(server) {}

void OllamaServerThread::run() {
    if (ollama_is_running(_server)) {
        emit started_ok();
        return;
    }
    const QString not_responding =
        tr("Ollama started but not responding. Try manually: ollama serve");
    // A probe cut short by process exit reads as "not running": do not start
    // a server on the way out.
    if (HttpClient::shutting_down()) {
        emit failed(not_responding);
        return;
    }
    // A server on another machine is started there, not here.
    if (_server.remote || !_server.address_error.isEmpty()) {
        emit failed(_server.address_error.isEmpty()
                        ? tr("Ollama does not answer at %1; it runs on another "
                             "machine and is not started from here.")
                              .arg(_server.base)
                        : _server.address_error);
        return;
    }

    // Looked up first because QProcess words a missing program as
    // "execv: No such file or directory".
    if (!ollama_is_installed()) {
        emit failed(not_found_message());
        return;
    }

    QProcess process;
    process.setProgram(kProgram);
    process.setArguments({QStringLiteral("serve")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The server listens where this program will look for it, also when the
    // address came from the settings file rather than the environment. The
    // address it is given is a host and a port alone: credentials written
    // into ours are a client's, and so is the API key, which the server
    // never needs and whose children (runners, downloads) should not see.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("OLLAMA_API_KEY"));
    if (_server.serve_address.isEmpty())
        env.remove(QStringLiteral("OLLAMA_HOST"));
    else
        env.insert(QStringLiteral("OLLAMA_HOST"), _server.serve_address);
    process.setProcessEnvironment(env);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    // Detached: the server outlives this thread and the application, and no
    // handle to it is kept.
    if (!process.startDetached()) {
        // The program may have gone from the path since the look-up; a file
        // that is still there but cannot run keeps the system's own words.
        emit failed(ollama_is_installed() ? process.errorString() : not_found_message());
        return;
    }

    for (int i = 0; i < _server.launch_probes; ++i) {
        if (!pause(_server.launch_interval_ms)) break;
        if (ollama_is_running(_server)) {
            emit started_ok();
            return;
        }
    }
    emit failed(not_responding);
}
