#pragma once

#include "analysis/action.h"
#include "server/model_context.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class AnalysisRun;
class QTimer;
class ModelServerClient;
class ServerWatch;
class SourceSession;
struct AnalysisRequest;

// What the window decides, without widgets: the model in use and its
// context, the analysis run, and the rule that says when a run may start.
// The panels and the window show what it reports and call it back; it never
// asks a widget for anything. The server's state is the watch's last answer:
// the rule reads it, and a change of the code asks the server again only
// when that answer has aged.
class Workbench : public QObject {
    Q_OBJECT
  public:
    Workbench(ModelServerClient* server, SourceSession* source, QObject* parent = nullptr);

    ModelServerClient* server() const { return _server; }
    ServerWatch* watch() const { return _watch; }
    AnalysisRun* run() const { return _run; }
    SourceSession* source() const { return _source; }

    // ---- The model ----
    const QString& current_model() const { return _model; }
    const ModelContext& model_context() const { return _context; }
    // Whether the server's last list holds the model in use; true until a
    // list has been seen.
    bool model_installed() const { return _installed; }
    void set_model(const QString& model);
    // The user picked `model` in the chooser.
    void choose_model(const QString& model);

    // ---- The rule ----
    bool can_run() const { return _can_run; }
    // Runs on every change of the code: the rule from what is known, and a
    // fresh server answer when the last one is older than kFreshMs.
    void code_changed();
    // The rule again, from what is known now (a load started or ended).
    void update_rule();

    // ---- The run ----
    // Starts `action` on the session's code, when the rule allows it: on the
    // selected lines when some are selected, else on the whole text.
    void run_action(Action action);
    // The lines the last run took, when it took a selection: where they are
    // and what they held, as Apply compares them.
    struct RunLines {
        int first = 0;
        int count = 0;
        QString before;
    };
    const std::optional<RunLines>& run_lines() const { return _run_lines; }
    void stop();

    // The buttons' note before a run: empty when the code fits the model's
    // context.
    const QString& context_hint() const { return _hint; }
    void update_context_hint();

    // ---- The server ----
    // From now on: the badge's question every kRefreshMs, and the start-up
    // decision once, kStartUpMs from now.
    void watch_server();
    // Tests drive the window themselves: the periodic question and the
    // start-up decision can be stopped.
    QTimer* refresh_timer() const { return _refresh_timer; }
    QTimer* startup_timer() const { return _startup_timer; }
    // The badge's periodic question; server_state and the follow rule follow.
    void refresh();
    // The start-up decision: take an installed model, or ask for the wizard.
    void start_up();
    // The wizard ended with `model` ready.
    void setup_completed(const QString& model);

    // A code change asks the server at most this often.
    static constexpr qint64 kFreshMs = 2000;
    static constexpr int kRefreshMs = 8000;
    static constexpr int kStartUpMs = 400;

  signals:
    void can_run_changed(bool can_run);
    void run_started(Action action);
    void text_ready(const QString& text);
    // `reach` is the lines at the end of the code that the model read, -1
    // when it read all of it.
    void run_finished(Action action, int reach);
    void run_failed(const QString& message);
    void run_stopped();
    void model_changed(const QString& model);
    void context_hint_changed(const QString& hint);
    void status(const QString& text);
    // The server's answer to the badge's question.
    void server_state(bool running, const QStringList& models);
    // The server is down or has no model: the setup wizard should open.
    void wizard_needed();

  private:
    friend struct WorkbenchAccess;

    void _set_can_run(bool can_run);
    void _fetch_context();
    void _on_finished();
    void _on_failed(const QString& message);
    void _take_server_state(bool running, const QStringList& models);
    void _take_startup_answer(bool running, const QStringList& models);

    ModelServerClient* _server;
    SourceSession* _source;
    ServerWatch* _watch;
    AnalysisRun* _run;

    QString _model;
    ModelContext _context;  // of _model, once the server told
    bool _installed = true;
    QTimer* _refresh_timer = nullptr;
    QTimer* _startup_timer = nullptr;
    bool _can_run = false;
    QString _hint;
    std::optional<RunLines> _run_lines;
};
