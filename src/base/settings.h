#pragma once

#include <QString>

// Deployment settings. Each is read from its environment variable, and where
// that is unset from the [deployment] section of tessaline.ini in the user's
// configuration folder. Values are read afresh on every call so that tests
// (and a settings file edited while the program waits at sign-in) are honoured.
struct SettingValue {
    QString value;
    bool present = false;
};

class Settings {
  public:
    // "CONNECTION_STRING", "REGISTER_URL" or "OLLAMA_SITE".
    static SettingValue get(const QString& name);

    // A message for the user naming the setting to supply. Never holds a value.
    static QString missing_message(const QString& name);

    // The settings file that is consulted after the environment.
    static QString settings_file_path();

    static QString ollama_site();  // defaults to "https://ollama.com"
};
