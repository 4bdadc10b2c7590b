#pragma once

#include "analysis/analysis_run.h"

#include <QString>

// The private parts of the analysis run, for tests.
struct RunAccess {
    // Sets the answer that Apply reads, as if it had streamed in.
    static void set_output(AnalysisRun& run, const QString& text) { run._output = text; }
};
