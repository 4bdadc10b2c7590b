#pragma once

#include "analysis/action.h"

#include <QString>

// What one analysis asks the model.
struct AnalysisRequest {
    Action action = Action::Explain;
    QString code;
    QString filename;  // the name the prompt shows the model
    QString lang;      // the language key: "python", "c" or "c++"
    QString model;
    int context_window = 0;  // the model's likely context in tokens; 0 when not known
};
