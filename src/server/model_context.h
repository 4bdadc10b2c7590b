#pragma once

#include "server/ollama_api.h"

#include <QByteArray>
#include <QString>

class CancelToken;

// The context length Ollama gives a request that sets none of its own when
// neither the model's parameters nor the server's environment
// (OLLAMA_CONTEXT_LENGTH) say otherwise: 4096 tokens on an ordinary machine
// (less than 24 GiB of graphics memory); older servers gave 2048. A prompt
// longer than the context is cut without any error: the server keeps a few
// tokens of its start and its end, so the model reads the tail of the code.
constexpr int OLLAMA_DEFAULT_CONTEXT = 4096;

// What the server tells of a model's context (POST /api/show).
struct ModelContext {
    int trained = 0;     // "<arch>.context_length" of model_info; 0 when not told
    int configured = 0;  // num_ctx among the model's parameters; 0 when not set

    bool known() const { return trained > 0 || configured > 0; }
    // The tokens a request that sets no num_ctx is likely to be given: the
    // model's own num_ctx, else the server's default, never more than the
    // model was made for. 0 when nothing is known.
    int window() const;
};

// {"model":…}: the /api/show request body.
QByteArray show_request_body(const QString& model);

// Reads a /api/show reply body; anything unreadable gives an unknown context.
ModelContext model_context_from_show(const QByteArray& body);

// Asks the server. Blocks: call it on a worker thread (ModelServerClient
// does). Every failure reads as an unknown context.
ModelContext ollama_model_context(const ModelServerEndpoint& server, const QString& model,
                                  CancelToken* cancel = nullptr);
