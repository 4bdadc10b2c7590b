#include "server/ollama_api.h"

#include "base/settings.h"
#include "server/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>

const char* const OLLAMA_BASE = "http://127.0.0.1:11434";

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
    limits.deadline_ms = server.running_ms;
    limits.head_only = true;
    const auto r = HttpClient::get(server.request(QStringLiteral("/api/tags")), limits, cancel);
    return r.outcome == HttpClient::Outcome::Ok && r.status == 200;
}

QStringList ollama_list_models(const ModelServerEndpoint& server, CancelToken* cancel) {
    HttpClient::Limits limits(server.models_ms);
    limits.deadline_ms = server.models_ms;
    limits.max_body = MAX_TAGS_BODY;
    const auto r = HttpClient::get(server.request(QStringLiteral("/api/tags")), limits, cancel);
    if (r.outcome != HttpClient::Outcome::Ok) return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject obj = doc.object();
    if (!obj.contains(QStringLiteral("models"))) return {};
    const QJsonValue models = obj.value(QStringLiteral("models"));
    if (!models.isArray()) return {};
    QStringList names;
    for (const QJsonValue& m : models.toArray()) {
        if (!m.isObject()) return {};
        const QJsonValue name = m.toObject().value(QStringLiteral("name"));
        if (!name.isString()) return {};
        names << name.toString();
    }
    return names;
}

bool ollama_is_installed() {
    // findExecutable skips directories and non-executable files, and tries
    // the system's executable extensions on Windows.
    return !QStandardPaths::findExecutable(QStringLiteral("ollama")).isEmpty();
}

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
    return ollama_install_url_for(QSysInfo::kernelType());
#endif
}
