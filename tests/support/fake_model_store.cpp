/*
 * Plays a model store through three routes of the fake server: listing, pulling and deleting
 * models. A pull works out its whole stream when the request arrives, but the store changes later,
 * line by line, as the server reports each piece sent through on_send. That is why a client that
 * leaves mid-way keeps the layer bytes it was sent and gets no installed model. All state sits in
 * one shared, mutex-guarded State, which the handlers and the reply callbacks hold on to.
 */
#include "fake_model_store.h"

#include "fake_ollama_server.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <functional>
#include <mutex>

// Held by shared pointer because the route handlers and each pull's on_send callback capture it,
// so a reply still being sent can outlive the FakeModelStore.
struct FakeModelStore::State {
    struct Model {
        QString name;
        qint64 size;
        QString parameter_size;
        QString quantization;
    };
    struct Published {
        QList<Layer> layers;
        qint64 step;
        int interval_ms;
    };

    // Guards the three containers below. It is not recursive, so nothing that takes it may be
    // called while it is held.
    mutable std::mutex mutex;
    QList<Model> installed;
    QMap<QString, Published> registry;
    // Keyed by digest alone, so two models that share a layer share its progress too.
    QMap<QByteArray, qint64> present;  // per layer digest

    FakeReply tags() const;
    FakeReply pull(const std::shared_ptr<State>& self, const RecordedRequest& r);
    FakeReply remove(const RecordedRequest& r);
};

namespace {

// Compact JSON holds no raw newline, so the one added here ends the record.
QByteArray line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray error_body(const QString& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
        .toJson(QJsonDocument::Compact);
}

// The model a request names: "model", or "name" as older clients send it.
QString requested_model(const RecordedRequest& r) {
    // A body that is not a JSON object yields an empty object and so an empty name, which pull and
    // remove answer with 400.
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    const QString model = o.value(QStringLiteral("model")).toString();
    return model.isEmpty() ? o.value(QStringLiteral("name")).toString() : model;
}

}  // namespace

FakeReply FakeModelStore::State::tags() const {
    QJsonArray models;
    std::lock_guard<std::mutex> lock(mutex);
    for (const Model& m : installed) {
        // The part before the first colon: "llama3:8b" gives "llama3", and a name without a colon
        // is its own family.
        const QString family = m.name.section(QLatin1Char(':'), 0, 0);
        // The digest is the SHA-256 of the name, not of any layer, so a model keeps the same one
        // from call to call.
        models.append(QJsonObject{
            {QStringLiteral("name"), m.name},
            {QStringLiteral("model"), m.name},
            {QStringLiteral("modified_at"), QStringLiteral("2024-11-12T10:41:07.524613+01:00")},
            {QStringLiteral("size"), m.size},
            {QStringLiteral("digest"),
             QString::fromLatin1(
                 QCryptographicHash::hash(m.name.toUtf8(), QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("details"),
             QJsonObject{{QStringLiteral("parent_model"), QString()},
                         {QStringLiteral("format"), QStringLiteral("gguf")},
                         {QStringLiteral("family"), family},
                         {QStringLiteral("families"), QJsonArray{family}},
                         {QStringLiteral("parameter_size"), m.parameter_size},
                         {QStringLiteral("quantization_level"), m.quantization}}},
        });
    }
    return FakeReply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("models"), models}})
                                    .toJson(QJsonDocument::Compact));
}

FakeReply FakeModelStore::State::pull(const std::shared_ptr<State>& self,
                                      const RecordedRequest& r) {
    const QString name = requested_model(r);
    if (name.isEmpty())
        return FakeReply::json(400, error_body(QStringLiteral("invalid model name")));
    QList<QByteArray> lines{line({{QStringLiteral("status"), QStringLiteral("pulling manifest")}})};
    // What sending each line means for the store: a layer's bytes are there.
    QList<std::function<void()>> effects{nullptr};
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = registry.constFind(name);
    // An unknown model fails inside the stream, after the manifest line, and no on_send is set, so
    // the store stays as it was.
    if (it == registry.cend()) {
        lines << line({{QStringLiteral("error"),
                        QStringLiteral("pull model manifest: file does not exist")}});
        return FakeReply::ndjson(lines);
    }
    qint64 model_size = 0;
    for (const Layer& layer : it->layers) {
        model_size += layer.size;
        const QString status =
            QStringLiteral("pulling ") + QString::fromLatin1(layer.digest.left(12));
        const QString digest = QStringLiteral("sha256:") + QString::fromLatin1(layer.digest);
        // Read once per request: a layer partly sent before starts from those bytes.
        qint64 at = present.value(layer.digest);
        const QByteArray d = layer.digest;
        // The first line of a layer says what is already there (the real
        // server leaves `completed` out while it is 0); each later one, a step on.
        for (;;) {
            // With a layer of 100 bytes and a step of 40, the lines stand at 0, 40, 80 and 100.
            // With 80 bytes present they stand at 80 and 100, and a complete layer gives one line.
            // The step must be positive, or an incomplete layer never reaches its size.
            QJsonObject o{{QStringLiteral("status"), status},
                          {QStringLiteral("digest"), digest},
                          {QStringLiteral("total"), layer.size}};
            if (at > 0) o.insert(QStringLiteral("completed"), at);
            lines << line(o);
            // Runs after pull() has returned and released the mutex, hence the copies and the lock
            // of its own. The maximum keeps a slower, overlapping pull from moving the progress
            // back.
            effects << [self, d, at] {
                std::lock_guard<std::mutex> l(self->mutex);
                self->present[d] = std::max(self->present.value(d), at);
            };
            if (at >= layer.size) break;
            at = std::min(layer.size, at + it->step);
        }
    }
    for (const char* status : {"verifying sha256 digest", "writing manifest", "success"}) {
        lines << line({{QStringLiteral("status"), QString::fromLatin1(status)}});
        effects << nullptr;
    }
    // Tied to the "success" line, the last one, so the model appears only when the stream got that
    // far. A name already installed keeps its entry unchanged.
    effects.last() = [self, name, model_size] {
        std::lock_guard<std::mutex> l(self->mutex);
        for (const Model& m : self->installed)
            if (m.name == name) return;
        self->installed << Model{name, model_size, QStringLiteral("7.6B"),
                                 QStringLiteral("Q4_K_M")};
    };
    FakeReply reply = FakeReply::ndjson(lines);
    reply.delay_between_pieces_ms = it->interval_ms;
    // Pieces beyond the planned lines have no effect, hence the index check.
    reply.on_send = [effects](int index) {
        if (index < effects.size() && effects.at(index)) effects.at(index)();
    };
    return reply;
}

FakeReply FakeModelStore::State::remove(const RecordedRequest& r) {
    const QString name = requested_model(r);
    if (name.isEmpty()) return FakeReply::json(400, error_body(QStringLiteral("name is required")));
    std::lock_guard<std::mutex> lock(mutex);
    for (qsizetype i = 0; i < installed.size(); ++i) {
        if (installed.at(i).name == name) {
            // Only the list entry goes. The layer bytes stay in `present`, so pulling the model
            // again finds its layers complete.
            installed.removeAt(i);
            return FakeReply::json(200, QByteArray());
        }
    }
    return FakeReply::json(404, error_body(QStringLiteral("model '%1' not found").arg(name)));
}

FakeModelStore::FakeModelStore(FakeOllamaServer& server)
    : _server(server), _state(std::make_shared<State>()) {
    // The handlers capture this copy rather than `this`, so they do not depend on the address or
    // lifetime of the store object.
    std::shared_ptr<State> state = _state;
    _server.set_handler("GET", "/api/tags",
                        [state](const RecordedRequest&) { return state->tags(); });
    _server.set_handler("POST", "/api/pull",
                        [state](const RecordedRequest& r) { return state->pull(state, r); });
    _server.set_handler("DELETE", "/api/delete",
                        [state](const RecordedRequest& r) { return state->remove(r); });
}

FakeModelStore::~FakeModelStore() {
    // The server is held by reference and used here, so it must outlive the store.
    _server.set_handler("GET", "/api/tags", nullptr);
    _server.set_handler("POST", "/api/pull", nullptr);
    _server.set_handler("DELETE", "/api/delete", nullptr);
}

void FakeModelStore::install(const QString& name, qint64 size, const QString& parameter_size,
                             const QString& quantization) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    // Appended without a check for duplicates; installing a name twice lists it twice.
    _state->installed << State::Model{name, size, parameter_size, quantization};
}

QStringList FakeModelStore::installed() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    QStringList names;
    for (const State::Model& m : _state->installed) names << m.name;
    return names;
}

void FakeModelStore::publish(const QString& name, const QList<Layer>& layers, qint64 step,
                             int interval_ms) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    // Publishing a name again replaces its earlier layers and timing.
    _state->registry.insert(name, State::Published{layers, step, interval_ms});
}

qint64 FakeModelStore::present(const QByteArray& digest) const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    // 0 for a digest that was never sent.
    return _state->present.value(digest);
}
