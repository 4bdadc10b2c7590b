#pragma once

#include <QString>
#include <QStringList>

#include <array>

// One model the setup wizard offers. The texts are UTF-8.
struct BundledModel {
    const char* name;   // as the server knows it, e.g. "qwen2.5-coder:1.5b"
    const char* label;  // display name
    const char* size;   // approximate download size, as shown to the user
    const char* desc;   // one line

    QString name_text() const { return QString::fromUtf8(name); }
    QString label_text() const { return QString::fromUtf8(label); }
    QString size_text() const { return QString::fromUtf8(size); }
    QString desc_text() const { return QString::fromUtf8(desc); }
};

// The catalogue, in display order; an entry's index is its radio-button id.
// Entry 0 is the default model.
extern const std::array<BundledModel, 4> BUNDLED_MODELS;

// True when the model's base name occurs (case-sensitive) inside one of the
// installed names, so another tag of the same family counts as installed.
bool model_family_installed(const QString& model, const QStringList& installed);

// The catalogue size of the entry named exactly `model`, or "?".
QString bundled_model_size(const QString& model);
