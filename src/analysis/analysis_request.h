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
    // What a request that asks for no size is likely to get
    // (ModelContext::window); 0 when not known.
    int context_window = 0;
    int trained_context = 0;  // what the model was made for (ModelContext::trained); 0: not known
};
