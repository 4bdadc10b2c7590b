/*
 * Gives tests the analysis panel's own private widgets, not copies, and runs its private apply and
 * save steps directly, so a test can trigger either without going through a button.
 */
#pragma once

#include "app/analysis_panel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

// The private parts of the analysis panel, for tests.
struct AnalysisPanelAccess {
    static QLabel* status_badge(const AnalysisPanel& p) { return p.status_badge; }
    static AnswerView* output_view(const AnalysisPanel& p) { return p.output_view; }
    static QPushButton* btn_apply(const AnalysisPanel& p) { return p.btn_apply; }
    static QProgressBar* progress_bar(const AnalysisPanel& p) { return p.progress_bar; }
    static void apply(AnalysisPanel& p) { p._apply_fix(); }
    static void save(AnalysisPanel& p) { p._save_output(); }
};
