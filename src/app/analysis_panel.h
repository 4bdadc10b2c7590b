#pragma once

#include "analysis/action.h"
#include "app/answer_view.h"

#include <QString>
#include <QWidget>

class AnalysisRun;
class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class SourceSession;
class Workbench;

// The right pane: the title row with the run's badge, Copy and Save; the
// answer as it streams; and Apply, which puts a Fix Bugs answer's code into
// the source. It follows the workbench's runs by itself; its commands carry
// their keys.
class AnalysisPanel : public QWidget {
    Q_OBJECT
  public:
    explicit AnalysisPanel(Workbench* workbench, QWidget* parent = nullptr);

    // Moves while a run streams. The window lays it out across its whole
    // width under the toolbar, outside the panel; it keeps its place when
    // idle, so that nothing moves when a run starts or ends.
    QProgressBar* run_bar() const { return progress_bar; }
    AnswerView* answer_view() const { return output_view; }

    // Apply, Copy and Save the analysis.
    QAction* apply_command() const { return _apply; }
    QAction* copy_command() const { return _copy; }
    QAction* save_command() const { return _save; }
    // Where Ctrl+Tab goes in the panel: the answer, then its buttons.
    QList<QWidget*> focus_order() const;

  signals:
    void status_message(const QString& text);

  private:
    friend struct AnalysisPanelAccess;  // tests reach the result actions through it

    void _show_running(Action action);
    void _show_finished();
    void _show_failed(const QString& message);
    void _show_stopped();
    // A Fix Bugs answer that holds a code fence can be applied, whether it
    // ran to its end or was stopped after the fence arrived.
    void _offer_apply();
    // Why a fix cannot go into the editor's text; null when it can.
    QString _cannot_apply() const;
    void _on_chunk(const QString& text);
    void _set_status_badge(const QString& text, const QString& style);

    // Result actions.
    void _apply_fix();
    void _copy_output();
    void _save_output();

    Workbench* _bench;
    AnalysisRun* _run;
    SourceSession* _source;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_badge = nullptr;
    AnswerView* output_view = nullptr;
    QPushButton* btn_apply = nullptr;
    QPushButton* btn_copy = nullptr;
    QPushButton* btn_save = nullptr;
    QAction* _apply = nullptr;
    QAction* _copy = nullptr;
    QAction* _save = nullptr;
};
