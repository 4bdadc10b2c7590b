#pragma once

#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "test_client.h"
#include "window_access.h"

#include <QtTest>

#include <memory>

// For a test class to inherit beside QObject: a quiet main window against a
// model-server double of its own, both made new for each case, so that
// nothing one case leaves behind reaches the next.
class WindowFixture {
  protected:
    // From init(): a new double, and a window pointed at it, shown.
    void open_window() {
        _server = std::make_unique<FakeOllamaServer>();
        QVERIFY(_server->listen());
        _client = client_at(_server->base_url());
        _w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
        WindowAccess::quiet(*_w);
        _w->show();
    }

    // From cleanup().
    void close_window() {
        _w.reset();
        _server.reset();
    }

    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    std::unique_ptr<MainWindow> _w;
};
