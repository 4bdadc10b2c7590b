#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <array>

// The model a new installation uses, and the catalogue's first entry.
inline constexpr const char* DEFAULT_MODEL = "qwen2.5-coder:1.5b";

// One model the setup wizard offers. The texts are UTF-8.
struct BundledModel {
    const char* name;   // as the server knows it, e.g. "qwen2.5-coder:1.5b"
    const char* label;  // display name
    const char* size;   // approximate download size, as shown to the user
    const char* desc;   // one line

    QString name_text() const { return QString::fromUtf8(name); }
    QString label_text() const { return QCoreApplication::translate("ModelCatalogue", label); }
    QString size_text() const { return QString::fromUtf8(size); }
    QString desc_text() const { return QCoreApplication::translate("ModelCatalogue", desc); }
};

// The catalogue, in display order; an entry's index is its radio-button id.
// Entry 0 is the default model.
extern const std::array<BundledModel, 4> BUNDLED_MODELS;

// Base name of a model: the part before the first colon, or the whole name.
QString model_base_name(const QString& model);

// The one rule for "same family": the model's base name occurs
// (case-sensitive) inside the installed name, so another tag counts.
bool model_in_family(const QString& installed_name, const QString& model);

// True when one of the installed names is of the model's family.
bool model_family_installed(const QString& model, const QStringList& installed);

// The model to use once the server lists `installed`: `current` while it is
// listed or the list is empty, else the first listed name of its family,
// else `current` unchanged.
QString follow_model(const QString& current, const QStringList& installed);

// The model taken at start-up from a non-empty list: the first name with
// "code" in it, in any case, else the first name.
QString startup_model(const QStringList& installed);

// The catalogue size of the entry named exactly `model`, or "?".
QString bundled_model_size(const QString& model);
