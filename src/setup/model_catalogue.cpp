/*
 * Holds the fixed table of models on offer and answers two lookups: a loose family match against
 * the server's names and an exact size match in the table.
 */
#include "setup/model_catalogue.h"

#include "server/ollama_api.h"

// Constant-initialised, so the wizard may read it from any static context.
const std::array<BundledModel, 4> BUNDLED_MODELS = {{
    {"qwen2.5-coder:1.5b", "Qwen 2.5 Coder 1.5B  ⚡ Super Fast", "~1 GB",
     "Ideal for PCs with low RAM. Great for Python/C/C++."},
    {"codellama:7b", "CodeLlama 7B  ⭐ Recommended", "~4 GB",
     "The classic for code. Great balance of quality and speed."},
    {"deepseek-coder:6.7b", "DeepSeek Coder 6.7B  🏆 High Quality", "~4 GB",
     "Excellent for complex analysis, C++ and debugging."},
    {"llama3.2:3b", "Llama 3.2 3B  💬 General Purpose", "~2 GB",
     "Good for natural language explanations."},
}};

// The base may sit anywhere in a name: "llama3.2" is also found in "user/llama3.2-x:1b". An empty
// list gives false.
bool model_family_installed(const QString& model, const QStringList& installed) {
    const QString base = model_base_name(model);
    for (const QString& name : installed)
        if (name.contains(base, Qt::CaseSensitive)) return true;
    return false;
}

QString bundled_model_size(const QString& model) {
    for (const BundledModel& m : BUNDLED_MODELS)
        if (m.name_text() == model) return m.size_text();
    // DownloadPage compares with this very text to decide whether to show the server's size, so
    // change both together.
    return QStringLiteral("?");
}
