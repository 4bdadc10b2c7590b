#pragma once

#include "analysis/action.h"

#include <QString>
#include <QWidget>

class AnalysisRun;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class SourceSession;

// The right pane: the title row with the run's badge, Copy and Save; the
// answer as it streams; and Apply, which puts a Fix Bugs answer's code into
// the source. The window starts and stops runs and tells the panel which
// state to show.
class AnalysisPanel : public QWidget {
    Q_OBJECT
  public:
    AnalysisPanel(AnalysisRun* run, SourceSession* source, QWidget* parent = nullptr);

    // Moves while a run streams. The window lays it out across its whole
    // width under the toolbar, outside the panel.
    QProgressBar* run_bar() const { return progress_bar; }
    QTextEdit* answer_view() const { return output_view; }

    void show_running(Action action);
    void show_finished();
    void show_failed(const QString& message);
    void show_stopped();
    // A Fix Bugs answer that holds a code fence can be applied, whether it
    // ran to its end or was stopped after the fence arrived.
    void offer_apply();

  signals:
    void status_message(const QString& text);

  private:
    friend struct AnalysisPanelAccess;  // tests reach the result actions through it

    void _on_chunk(const QString& text);
    void _set_status_badge(const QString& text, const QString& style);

    // Result actions.
    void _apply_fix();
    void _copy_output();
    void _save_output();

    AnalysisRun* _run;
    SourceSession* _source;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_badge = nullptr;
    QTextEdit* output_view = nullptr;
    QPushButton* btn_apply = nullptr;
};
