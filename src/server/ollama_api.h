#pragma once

#include <QString>
#include <QStringList>

// The production address of the local model server.
extern const char* const OLLAMA_BASE;  // "http://127.0.0.1:11434"

// Where every request goes. Production code never changes it; tests point it
// at the in-process double.
QString ollama_base();
void set_ollama_base(const QString& base);
QString ollama_url(const QString& path);  // ollama_base() + path

// The probes. None of them throws, shows anything or keeps state; every
// failure reads as "not running", "no models" or "not installed".
bool ollama_is_running();
QStringList ollama_list_models();
bool ollama_is_installed();
QString get_ollama_install_url();  // null QString for "none"

// The installer address for an operating-system name as Python's
// platform.system() spells it ("Windows", "Darwin", anything else).
QString ollama_install_url_for(const QString& system_name);

// Base name of a model: the part before the first colon, or the whole name.
QString model_base_name(const QString& model);
