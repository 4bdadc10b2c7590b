/*
 * Decides when an analysis may start, builds its request and passes its outcome on as signals.
 * Answers arrive later through callbacks: the watch reports the server's state and models, the
 * client a model's context, the run its text and its end. State changes lead to update_rule or
 * update_context_hint, which recompute from what is known now and emit only when the result
 * differs, so extra calls cost no extra signals. Start-up either settles on a listed model or asks
 * for the wizard.
 */
#include "app/workbench.h"

#include "analysis/analysis_request.h"
#include "analysis/analysis_run.h"
#include "analysis/blank_lines.h"
#include "analysis/context_reach.h"
#include "analysis/context_size.h"
#include "analysis/fix_range.h"
#include "base/model_catalogue.h"
#include "editor/source_session.h"
#include "editor/text_facts.h"
#include "server/model_server_client.h"
#include "server/server_watch.h"

#include <QFileInfo>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {

// "abc" matches a listed "abc" or "abc:latest", while "abc:7b" must be listed exactly as written.
bool lists_model(const QStringList& models, const QString& model) {
    if (models.contains(model)) return true;
    // The server names an untagged model by its ":latest" tag.
    return !model.contains(u':') && models.contains(model + QStringLiteral(":latest"));
}

}  // namespace

// The watch and the run are children of this object; the server and the source are just pointed to
// and are not deleted here. The context is fetched last, since that needs _model and reads the
// source's document for the hint.
Workbench::Workbench(ModelServerClient* server, SourceSession* source, QObject* parent)
    : QObject(parent),
      _server(server),
      _source(source),
      _watch(new ServerWatch(server, this)),
      _run(new AnalysisRun(this)),
      _model(QString::fromLatin1(DEFAULT_MODEL)) {
    connect(_watch, &ServerWatch::probed, this, &Workbench::update_rule);
    connect(_watch, &ServerWatch::refreshed, this, &Workbench::_take_server_state);
    connect(_run, &AnalysisRun::text_ready, this, &Workbench::text_ready);
    connect(_run, &AnalysisRun::finished, this, &Workbench::_on_finished);
    connect(_run, &AnalysisRun::failed, this, &Workbench::_on_failed);
    // From the document's size alone, so it may follow every change.
    connect(_source->document(), &QTextDocument::contentsChanged, this,
            &Workbench::update_context_hint);
    connect(_source, &SourceSession::selection_changed, this, &Workbench::update_context_hint);
    _fetch_context();
}

// ---- The model ----

void Workbench::set_model(const QString& model) {
    // Listeners of model_changed run while _context still describes the previous model; the fetch
    // that follows clears it.
    _model = model;
    emit model_changed(model);
    _fetch_context();
}

void Workbench::choose_model(const QString& model) {
    set_model(model);
    emit status(tr("Model: ") + model);
}

void Workbench::_fetch_context() {
    const QString model = _model;
    // Dropped before the request goes out, so no hint is worked out from the old model's numbers
    // while the answer is pending.
    _context = ModelContext();
    update_context_hint();
    _server->fetch_context(this, model, [this, model](const ModelContext& context) {
        if (model != _model) return;  // an answer for a model no longer in use
        _context = context;
        update_context_hint();
    });
}

void Workbench::update_context_hint() {
    const QTextDocument* doc = _source->document();
    // The most a run can ask for, as the server told the model's context.
    const int window = _context.known() ? reachable_context(_context.window(), _context.trained,
                                                            _server->endpoint().max_context)
                                        : 0;
    // At least 1, so an empty text does not pass a line count of zero on. During an insertion the
    // count comes from the document itself.
    const int lines = std::max(1, _source->inserting() ? doc->blockCount() : _source->line_count());
    const int fit = lines_fitting(doc->characterCount(), lines, window);
    QString hint;
    // A selection wins over the length warning, because fit is measured on the whole document and
    // the run would take the selected lines only. A negative fit gives no warning.
    if (_source->selected_count() > 0)
        hint = tr("Runs on the %1 selected lines only.").arg(_source->selected_count());
    else if (fit >= 0)
        hint = tr("This code is longer than the model's context (about %1 tokens): it would "
                  "read only the last ~%2 lines.")
                   .arg(window)
                   .arg(fit);
    if (hint == _hint) return;
    _hint = hint;
    emit context_hint_changed(hint);
}

// ---- The rule ----

void Workbench::code_changed() {
    // The rule first uses the last known answer, so the buttons need not wait; if a probe is sent,
    // its result comes back through update_rule.
    update_rule();
    _watch->probe_if_older(kFreshMs);
}

void Workbench::update_rule() {
    _set_can_run(_source->facts().has_code() && _watch->up() && !_run->active() &&
                 !_source->loading());
}

// The value is stored before the signal, so a slot that reads can_run() sees the new one.
void Workbench::_set_can_run(bool can_run) {
    if (can_run == _can_run) return;
    _can_run = can_run;
    emit can_run_changed(can_run);
}

// ---- The run ----

void Workbench::run_action(Action action) {
    // Worked out afresh, as the session or the server may have changed since the stored value was
    // set.
    update_rule();
    if (!_can_run) return;
    const int first = _source->selected_first();
    const int count = _source->selected_count();
    const QString code =
        without_blank_end_lines(count > 0 ? _source->lines_text(first, count) : _source->text());
    // The rule looks at the whole text, so a selection of nothing but blank lines passes it and is
    // stopped here.
    if (code.isEmpty()) return;
    // The range and its text are those of the selection as made, not of the trimmed code. A run on
    // the whole text resets them, so an earlier selection is not taken for this run's.
    if (count > 0)
        _run_lines = RunLines{first, count,
                              FixRange(_source->document()->toPlainText(), first, count).before()};
    else
        _run_lines.reset();
    const QString& file = _source->file();
    AnalysisRequest request{action,
                            code,
                            file.isNull() ? QStringLiteral("snippet") : QFileInfo(file).fileName(),
                            _source->resolved_language(),
                            _model,
                            _context.window()};
    request.trained_context = _context.trained;
    // The marks of an earlier fix belong to the code as it was then.
    _source->clear_change_marks();
    // Announced before the run starts, so listeners can prepare before its first text_ready.
    emit run_started(action);
    emit status(tr("🤖  %1 is analyzing...").arg(_model));
    _run->start(request, _server->endpoint());
    update_rule();
}

namespace {

// Beside the status, never in the answer: the pane shows the model's text.
QString with_note(const QString& status, const QString& note) {
    return note.isEmpty() ? status : status + QStringLiteral("  ·  ") + note;
}

}  // namespace

// Explain is just the fallback for a run that holds no action.
void Workbench::_on_finished() {
    const int reach = _run->lines_read();
    emit run_finished(_run->action().value_or(Action::Explain), reach);
    emit status(with_note(tr("✅  Analysis completed"), _run->note()));
    update_rule();
}

void Workbench::_on_failed(const QString& message) {
    emit run_failed(message);
    emit status(tr("Error during analysis"));
    update_rule();
}

void Workbench::stop() {
    // With no run active nothing is emitted, so a stray call leaves the status as it was.
    if (!_run->active()) return;
    // The run closes its connection without waiting for the worker and
    // hears nothing more from it, so "Stopped" stays until the next run.
    _run->stop();
    emit run_stopped();
    emit status(with_note(tr("Stopped"), _run->note()));
    update_rule();
}

// ---- The server ----

void Workbench::watch_server() {
    // The timers are null until this call. Call it once: a second call would make another pair
    // while the first kept running.
    _refresh_timer = new QTimer(this);
    connect(_refresh_timer, &QTimer::timeout, this, &Workbench::refresh);
    _refresh_timer->start(kRefreshMs);
    _startup_timer = new QTimer(this);
    _startup_timer->setSingleShot(true);
    connect(_startup_timer, &QTimer::timeout, this, &Workbench::start_up);
    _startup_timer->start(kStartUpMs);
}

void Workbench::refresh() {
    _watch->refresh();
}

void Workbench::_take_server_state(bool running, const QStringList& models) {
    if (running) {
        // The model is followed only while the server runs; when it is down, the choice stays.
        const QString followed = follow_model(_model, models);
        if (followed != _model) {
            // Set before set_model, so a slot on model_changed already reads the model as
            // installed. The check below then signals again only if the list does not hold it.
            _installed = true;
            set_model(followed);
        }
    }
    const bool installed = running && lists_model(models, _model);
    if (installed != _installed) {
        _installed = installed;
        emit model_changed(_model);
    }
    emit server_state(running, models);
    update_rule();
}

void Workbench::start_up() {
    // The list first, then whether the server answers, each off this thread.
    _server->fetch_models(this, [this](const QStringList& models) {
        // Asked from inside the first answer, with the list copied into the callback, so the
        // decision is made once, with both answers at hand.
        _server->probe_running(
            this, [this, models](bool running) { _take_startup_answer(running, models); });
    });
}

void Workbench::_take_startup_answer(bool running, const QStringList& models) {
    // Handed to the watch first, because update_rule reads the server's state from there.
    _watch->note(running);
    if (!running || models.isEmpty()) {
        update_rule();
        emit wizard_needed();
        return;
    }
    // The list is not empty at this point, so there is a model to pick from.
    const QString pick = startup_model(models);
    set_model(pick);
    refresh();
    emit status(tr("✅  Ready — model: ") + pick);
    update_rule();
}

void Workbench::setup_completed(const QString& model) {
    set_model(model);
    // Asks the server again, so the installed state follows its current list and not one taken
    // before the wizard ended.
    refresh();
    emit status(tr("✅  Setup completed — model: ") + model);
    update_rule();
}
