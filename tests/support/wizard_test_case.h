#pragma once

#include "wizard_env.h"

#include <QObject>

// What every wizard test program does around its cases: the environment is
// made once and reset before each case; at the end the threads the wizards
// started (server launchers, downloads) are ended as the application ends
// them on exit, waited for up to `shutdown_ms`.
//
// A program that needs more declares its own initTestCase(), init() or
// cleanupTestCase() slot, which Qt Test runs in place of the one here, and
// does what it still needs of this one itself.
class WizardTestCase : public QObject {
    Q_OBJECT

  protected:
    explicit WizardTestCase(int shutdown_ms = 5000) : _shutdown_ms(shutdown_ms) {}

    // The end of the program: the launchers and downloads still running
    // stop, and the path is as it was.
    void end_threads();

    WizardEnv _env;
    FakeOllamaServer& _server = _env.server;

  private slots:
    void initTestCase() { _env.prepare(); }
    void init() { _env.reset(); }
    void cleanupTestCase() { end_threads(); }

  private:
    int _shutdown_ms;
};
