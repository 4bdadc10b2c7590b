#pragma once

#include "analysis/action.h"
#include "base/language.h"

#include <QString>

// What one analysis asks the model.
struct AnalysisRequest {
    Action action = Action::Explain;
    QString code;
    QString filename;  // the name the prompt shows the model
    Language lang = Language::Python;
    QString model;
    int context_window = 0;  // the model's likely context in tokens; 0 when not known
};
