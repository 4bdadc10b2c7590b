/*
 * Holds the fixed catalogue and matches model names against a list of installed ones. Family
 * matching runs through model_base_name() and model_in_family(), which both the installed check
 * and follow_model() use, so a change there shifts both.
 */
#include "base/model_catalogue.h"

#include <QCoreApplication>

// Constant-initialised, so the wizard may read it from any static context.
const std::array<BundledModel, 4> BUNDLED_MODELS = {{
    {DEFAULT_MODEL, QT_TRANSLATE_NOOP("ModelCatalogue", "Qwen 2.5 Coder 1.5B  ⚡ Super Fast"),
     "~1 GB",
     QT_TRANSLATE_NOOP("ModelCatalogue", "Ideal for PCs with low RAM. Great for Python/C/C++.")},
    {"codellama:7b", QT_TRANSLATE_NOOP("ModelCatalogue", "CodeLlama 7B  ⭐ Recommended"), "~4 GB",
     QT_TRANSLATE_NOOP("ModelCatalogue",
                       "The classic for code. Great balance of quality and speed.")},
    {"deepseek-coder:6.7b",
     QT_TRANSLATE_NOOP("ModelCatalogue", "DeepSeek Coder 6.7B  🏆 High Quality"), "~4 GB",
     QT_TRANSLATE_NOOP("ModelCatalogue", "Excellent for complex analysis, C++ and debugging.")},
    {"llama3.2:3b", QT_TRANSLATE_NOOP("ModelCatalogue", "Llama 3.2 3B  💬 General Purpose"), "~2 GB",
     QT_TRANSLATE_NOOP("ModelCatalogue", "Good for natural language explanations.")},
}};

QString model_base_name(const QString& model) {
    // In "codellama:7b" the colon is at index 9, which leaves "codellama".
    const int colon = model.indexOf(QLatin1Char(':'));
    return colon < 0 ? model : model.left(colon);
}

bool model_in_family(const QString& installed_name, const QString& model) {
    // A substring test: "codellama:13b" and "user/codellama:7b" both count for "codellama:7b". An
    // empty base name would match every installed name.
    return installed_name.contains(model_base_name(model), Qt::CaseSensitive);
}

bool model_family_installed(const QString& model, const QStringList& installed) {
    for (const QString& name : installed)
        if (model_in_family(name, model)) return true;
    return false;
}

QString follow_model(const QString& current, const QStringList& installed) {
    // The exact name is looked for before the family, so a listed model is not swapped for a
    // sibling that stands earlier in the list.
    if (installed.isEmpty() || installed.contains(current)) return current;
    for (const QString& name : installed)
        if (model_in_family(name, current)) return name;
    return current;
}

QString startup_model(const QStringList& installed) {
    for (const QString& name : installed)
        if (name.contains(QLatin1String("code"), Qt::CaseInsensitive)) return name;
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    return installed.value(0);
}

QString bundled_model_size(const QString& model) {
    for (const BundledModel& m : BUNDLED_MODELS)
        if (m.name_text() == model) return m.size_text();
    return QStringLiteral("?");
}
