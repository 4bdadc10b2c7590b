#pragma once

#include <QString>
#include <QThread>

// Starts `ollama serve` detached when the server does not answer yet, then
// waits for it to answer. Emits exactly one of started_ok and failed, once.
// It cannot be stopped early; keep the object until finished.
class OllamaServerThread : public QThread {
    Q_OBJECT
  public:
    OllamaServerThread();

    // Production uses 20 probes one second apart. Tests shorten both; set
    // before start().
    void set_probe_schedule(int probes, int interval_ms);

  signals:
    void started_ok();
    void failed(const QString& message);

  protected:
    void run() override;

  private:
    int _probes = 20;
    int _interval_ms = 1000;
};
