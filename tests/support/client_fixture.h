#pragma once

#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "test_client.h"

#include <QtTest>

#include <memory>

// For a test class to inherit beside QObject: the model-server double, an
// address where nothing listens, and a client pointed at one of them.
class ClientFixture {
  protected:
    // From initTestCase().
    void start_double() {
        _down_base = refused_base_url();
        QVERIFY(_server.listen());
    }

    // A new client at `base`, the double's or _down_base, for what follows.
    ModelServerClient* use(const QString& base) {
        _client = client_at(base);
        return _client.get();
    }

    FakeOllamaServer _server;
    QString _down_base;
    std::unique_ptr<ModelServerClient> _client;
};
