#pragma once

#include "analysis/analysis_run.h"
#include "app/main_window.h"
#include "editor/source_session.h"
#include "server/ollama_server_thread.h"
#include "server/pull_model_thread.h"
#include "server/server_watch.h"

#include <QButtonGroup>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>

// The private parts of the main window and the analysis run, for tests and
// benchmarks: the one friend these classes name.
struct TestAccess {
    // ---- Main window ----
    // Stops the one-shot start-up decision, so the test drives the window.
    static void quiet(MainWindow& w) { w._wizard_timer->stop(); }
    // Also stops the periodic badge refresh.
    static void silence(MainWindow& w) {
        w._wizard_timer->stop();
        w._timer->stop();
    }
    // No server answer is awaited any more.
    static bool settled(const MainWindow& w) { return !w._watch->busy() && !w._run_asked; }
    static void check_ollama_badge(MainWindow& w) { w._check_ollama_badge(); }
    static void startup(MainWindow& w) { w._maybe_run_wizard(); }
    static void model_dialog(MainWindow& w) { w._open_model_dialog(); }
    static void set_model(MainWindow& w, const QString& model) { w._set_current_model(model); }
    static QString detect(MainWindow& w, const QString& f) { return w._detect_lang(f); }
    static void run(MainWindow& w, const QString& action) { w._run_ai(action); }
    static QString buffer(const MainWindow& w) { return w._run->output(); }
    static void set_buffer(MainWindow& w, const QString& s) { w._run->_output = s; }
    static QString last_action(const MainWindow& w) { return w._run->action(); }
    static void apply(MainWindow& w) { w._apply_fix(); }
    static void save(MainWindow& w) { w._save_output(); }
    // A file is read on a thread and goes in over several turns of the event
    // loop; these run the loop until that is over (an error box, if any,
    // shown and answered on the way).
    static bool loading(const MainWindow& w) { return w._source->loading(); }
    static SourceSession* source(const MainWindow& w) { return w._source; }
    static bool wait_loaded(MainWindow& w, int timeout_ms = 60000) {
        return QTest::qWaitFor([&w] { return !w._source->loading(); }, timeout_ms);
    }
    static void open_file(MainWindow& w) {
        w._open_file();
        wait_loaded(w);
    }
    static void clear_code(MainWindow& w) { w._clear_code(); }
    // Starts loading without waiting.
    static bool start_load(MainWindow& w, const QString& path, const QString& note = {}) {
        return w._load_file(path, note);
    }
    static void open_dropped(MainWindow& w, const QStringList& paths) { w._open_dropped(paths); }
    // Loads and waits; whether the file is then the loaded one.
    static bool load_file(MainWindow& w, const QString& path) {
        return w._load_file(path) && wait_loaded(w) && w.current_file() == path;
    }
    static QSplitter* splitter(MainWindow& w) { return w._splitter; }
};
