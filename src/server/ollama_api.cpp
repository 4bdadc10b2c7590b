/*
 * Turns a ModelServerEndpoint into HTTP requests against the Ollama server and boils the replies
 * down to plain values, and separately looks for a local installation and the installer's address.
 * Requests get their address, credentials and refusal text from one helper, while each probe sets
 * its own time and size limits. The name list is derived from the detailed list, so both accept
 * and reject the same replies. Listing failures collapse to an empty list; a delete keeps the
 * reason as text.
 */
#include "server/ollama_api.h"

#include "base/settings.h"
#include "server/http_client.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>

const char* const OLLAMA_BASE = "http://127.0.0.1:11434";

// With an unreadable address the base is empty and the URL is just the path, so the refusal must
// travel along: it is what makes the request fail before anything is sent.
HttpClient::Target ModelServerEndpoint::request(const QString& path) const {
    HttpClient::Target t(url(path));
    t.via_proxy = remote;
    t.user = user;
    t.password = password;
    t.bearer_token = api_key;
    t.refusal = address_error;
    return t;
}

bool ollama_is_running(const ModelServerEndpoint& server, CancelToken* cancel) {
    // Only the status line matters: the body, however large, is never read.
    HttpClient::Limits limits(server.running_ms);
    // The constructor's value bounds the connection and each wait separately; without the
    // deadline, a slow connection followed by a slow reply could take nearly twice running_ms.
    limits.deadline_ms = server.running_ms;
    limits.head_only = true;
    const auto r = HttpClient::get(server.request(QStringLiteral("/api/tags")), limits, cancel);
    // Ok only says that a reply head arrived, so a 404 or 500 has to be ruled out by its status.
    return r.outcome == HttpClient::Outcome::Ok && r.status == 200;
}

QList<InstalledModel> ollama_list_installed(const ModelServerEndpoint& server,
                                            CancelToken* cancel) {
    HttpClient::Limits limits(server.models_ms);
    limits.deadline_ms = server.models_ms;
    limits.max_body = MAX_TAGS_BODY;
    const auto r = HttpClient::get(server.request(QStringLiteral("/api/tags")), limits, cancel);
    // The status is not looked at here: an error reply is turned away below for lacking a "models"
    // array. A body over the cap arrives as Failed.
    if (r.outcome != HttpClient::Outcome::Ok) return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject obj = doc.object();
    if (!obj.contains(QStringLiteral("models"))) return {};
    const QJsonValue models = obj.value(QStringLiteral("models"));
    if (!models.isArray()) return {};
    QList<InstalledModel> installed;
    for (const QJsonValue& m : models.toArray()) {
        // One malformed entry discards the whole list, so callers never see a partial one.
        if (!m.isObject()) return {};
        const QJsonObject entry = m.toObject();
        const QJsonValue name = entry.value(QStringLiteral("name"));
        if (!name.isString()) return {};
        // The details are for show: one the server leaves out or sends in
        // another form is left blank, the name still counts.
        const QJsonObject details = entry.value(QStringLiteral("details")).toObject();
        InstalledModel model;
        model.name = name.toString();
        // A missing or non-numeric size reads as 0, and a negative one is raised to 0.
        model.size = qint64(std::max(0.0, entry.value(QStringLiteral("size")).toDouble()));
        model.parameter_size = details.value(QStringLiteral("parameter_size")).toString();
        model.quantization_level = details.value(QStringLiteral("quantization_level")).toString();
        installed << model;
    }
    return installed;
}

QStringList ollama_list_models(const ModelServerEndpoint& server, CancelToken* cancel) {
    QStringList names;
    for (const InstalledModel& m : ollama_list_installed(server, cancel)) names << m.name;
    return names;
}

DeleteOutcome ollama_delete_model(const ModelServerEndpoint& server, const QString& model,
                                  CancelToken* cancel) {
    // "model" is today's member; servers before it read "name". Both say the same.
    const QJsonObject request{{QStringLiteral("model"), model}, {QStringLiteral("name"), model}};
    // Connecting keeps the short models_ms, and no deadline is set: by default 5 s to connect,
    // then up to 60 s for each wait.
    HttpClient::Limits limits(server.models_ms);
    // Removing gigabytes can keep a slow disk busy past a probe's wait.
    limits.wait_ms = server.delete_ms;
    limits.max_body = MAX_TAGS_BODY;
    const auto r = HttpClient::send_json("DELETE", server.request(QStringLiteral("/api/delete")),
                                         QJsonDocument(request).toJson(QJsonDocument::Compact),
                                         limits, cancel);
    DeleteOutcome out;
    switch (r.outcome) {
        case HttpClient::Outcome::Ok:
            break;
        case HttpClient::Outcome::Unreachable:
            out.error = QCoreApplication::translate("OllamaApi",
                                                    "Ollama unreachable. Make sure it is running.");
            return out;
        case HttpClient::Outcome::Failed:
        case HttpClient::Outcome::Aborted:
            out.error = r.error;
            return out;
    }
    if (r.status == 200) {
        out.ok = true;
        return out;
    }
    // A body that is not a JSON object yields no string here, so a 404 with an empty body becomes
    // "HTTP Error 404".
    const QJsonValue error =
        QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error"));
    out.error = error.isString() && !error.toString().isEmpty()
                    ? error.toString()
                    : QCoreApplication::translate("OllamaApi", "HTTP Error %1").arg(r.status);
    return out;
}

bool ollama_is_installed() {
    // findExecutable skips directories and non-executable files, and tries
    // the system's executable extensions on Windows.
    return !QStandardPaths::findExecutable(QStringLiteral("ollama")).isEmpty();
}

// The match is case-sensitive, and the null string means there is no installer.
QString ollama_install_url_for(const QString& system_name) {
    if (system_name == QLatin1String("Windows"))
        return Settings::ollama_site() + QStringLiteral("/download/OllamaSetup.exe");
    if (system_name == QLatin1String("Darwin"))
        return Settings::ollama_site() + QStringLiteral("/download/Ollama-darwin.zip");
    return {};
}

QString get_ollama_install_url() {
#if defined(Q_OS_WIN)
    return ollama_install_url_for(QStringLiteral("Windows"));
#elif defined(Q_OS_MACOS)
    return ollama_install_url_for(QStringLiteral("Darwin"));
#else
    // kernelType() gives lower-case names such as "linux" or "darwin", which is why the branches
    // above pass literals.
    return ollama_install_url_for(QSysInfo::kernelType());
#endif
}
