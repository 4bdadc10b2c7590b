#pragma once

#include "server/model_server_client.h"

#include <QString>

#include <memory>

// A model-server client for a window or dialog under test, pointed at `base`
// (the double, or an address where nothing listens).
inline std::unique_ptr<ModelServerClient> client_at(const QString& base) {
    ModelServerEndpoint endpoint;
    endpoint.base = base;
    return std::make_unique<ModelServerClient>(endpoint);
}
