#pragma once

#include "analysis/analysis_run.h"
#include "app/language_box.h"
#include "app/main_window.h"
#include "app/window_header.h"
#include "app/workbench.h"
#include "editor/source_session.h"
#include "server/ollama_server_thread.h"
#include "server/pull_model_thread.h"
#include "server/server_watch.h"

#include "analysis_panel_access.h"
#include "language_text.h"
#include "run_access.h"
#include "source_panel_access.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>

// The private parts of the main window, for tests and benchmarks: its own,
// and its panels' through their access structs. The widgets go by the names
// the window has always given them.
struct WindowAccess {
    // ---- Header, toolbar and status bar ----
    static QPushButton* btn_login(const MainWindow& w) { return w._header->btn_login; }
    static QLabel* ollama_badge(const MainWindow& w) { return w._header->ollama_badge; }
    static QLabel* model_badge(const MainWindow& w) { return w._header->model_badge; }
    static ElidedLabel* file_label(const MainWindow& w) {
        return SourcePanelAccess::file_label(*w._source_panel);
    }
    static LanguageBox* lang_combo(const MainWindow& w) {
        return SourcePanelAccess::lang_combo(*w._source_panel);
    }
    static QPushButton* btn_explain(const MainWindow& w) { return w.btn_explain; }
    static QPushButton* btn_fix(const MainWindow& w) { return w.btn_fix; }
    static QPushButton* btn_review(const MainWindow& w) { return w.btn_review; }
    static QPushButton* btn_stop(const MainWindow& w) { return w.btn_stop; }
    static QAction* copy_command(const MainWindow& w) { return w._analysis_panel->copy_command(); }
    static QStatusBar* status_bar(const MainWindow& w) { return w.status_bar; }
    static const QString& current_model(const MainWindow& w) { return w._bench->current_model(); }
    static Workbench* bench(const MainWindow& w) { return w._bench; }
    static const QVariantMap& user_data(const MainWindow& w) { return w.user_data; }
    static QSplitter* splitter(MainWindow& w) { return w._splitter; }
    static ModelServerClient* server(const MainWindow& w) { return w._server; }

    // The command a button shows: its key and its enabled and visible state
    // are the command's.
    static QAction* command(const MainWindow& w, const QPushButton* button) {
        for (QAction* a : w.findChildren<QAction*>())
            if (!a->text().isEmpty() && a->text() == button->text()) return a;
        return nullptr;
    }

    // ---- The panels' widgets ----
    static QPlainTextEdit* code_editor(const MainWindow& w) {
        return SourcePanelAccess::code_editor(*w._source_panel);
    }
    static QLabel* lines_label(const MainWindow& w) {
        return SourcePanelAccess::lines_label(*w._source_panel);
    }
    static QLabel* status_badge(const MainWindow& w) {
        return AnalysisPanelAccess::status_badge(*w._analysis_panel);
    }
    static AnswerView* output_view(const MainWindow& w) {
        return AnalysisPanelAccess::output_view(*w._analysis_panel);
    }
    static QPushButton* btn_apply(const MainWindow& w) {
        return AnalysisPanelAccess::btn_apply(*w._analysis_panel);
    }
    static QProgressBar* progress_bar(const MainWindow& w) {
        return AnalysisPanelAccess::progress_bar(*w._analysis_panel);
    }

    // ---- State kept by the session and the run ----
    static const QString& current_file(const MainWindow& w) { return source(w)->file(); }
    static Language current_lang(const MainWindow& w) { return source(w)->language(); }
    static SyntaxHighlighter* highlighter(const MainWindow& w) { return source(w)->highlighter(); }
    static AIWorker* worker(const MainWindow& w) { return w._bench->run()->worker(); }

    // ---- Behaviour ----
    // Stops the one-shot start-up decision, so the test drives the window.
    static void quiet(MainWindow& w) { w._bench->startup_timer()->stop(); }
    // Also stops the periodic badge refresh.
    static void silence(MainWindow& w) {
        w._bench->startup_timer()->stop();
        w._bench->refresh_timer()->stop();
    }
    // No server answer is awaited any more.
    static bool settled(const MainWindow& w) { return !w._bench->watch()->busy(); }
    static void check_ollama_badge(MainWindow& w) { w._bench->refresh(); }
    static void startup(MainWindow& w) { w._bench->start_up(); }
    static void model_dialog(MainWindow& w) { w._open_model_dialog(); }
    static void set_model(MainWindow& w, const QString& model) { w._bench->set_model(model); }
    static Language detect(MainWindow& w, const QString& f) { return source(w)->language_for(f); }
    // By the action's key ("explain", "fix", "review").
    static void run(MainWindow& w, const QString& action) {
        w._bench->run_action(*action_of_key(action));
    }
    static QString buffer(const MainWindow& w) { return w._bench->run()->output(); }
    static void set_buffer(MainWindow& w, const QString& s) {
        RunAccess::set_output(*w._bench->run(), s);
    }
    // The key of the last run's action; null before the first run.
    static QString last_action(const MainWindow& w) {
        const AnalysisRun* run = w._bench->run();
        return run->action() ? action_key(*run->action()) : QString();
    }
    // Apply offered, as after a Fix Bugs answer with a code fence: its
    // command, and so its button and its key.
    static void offer_apply(MainWindow& w) { command(w, btn_apply(w))->setVisible(true); }
    static void apply(MainWindow& w) { AnalysisPanelAccess::apply(*w._analysis_panel); }
    static void save(MainWindow& w) { AnalysisPanelAccess::save(*w._analysis_panel); }
    // A file is read on a thread and goes in over several turns of the event
    // loop; these run the loop until that is over (an error box, if any,
    // shown and answered on the way).
    static bool loading(const MainWindow& w) {
        return SourcePanelAccess::loading(*w._source_panel);
    }
    static SourceSession* source(const MainWindow& w) {
        return SourcePanelAccess::source(*w._source_panel);
    }
    static bool wait_loaded(MainWindow& w, int timeout_ms = 60000) {
        return SourcePanelAccess::wait_loaded(*w._source_panel, timeout_ms);
    }
    static void open_file(MainWindow& w) {
        w._source_panel->open_file();
        wait_loaded(w);
    }
    static void clear_code(MainWindow& w) { SourcePanelAccess::clear_code(*w._source_panel); }
    // Starts loading without waiting.
    static bool start_load(MainWindow& w, const QString& path, const QString& note = {}) {
        return SourcePanelAccess::start_load(*w._source_panel, path, note);
    }
    static void open_dropped(MainWindow& w, const QStringList& paths) {
        SourcePanelAccess::open_dropped(*w._source_panel, paths);
    }
    // Loads and waits; whether the file is then the loaded one.
    static bool load_file(MainWindow& w, const QString& path) {
        return start_load(w, path) && wait_loaded(w) && current_file(w) == path;
    }
};
