#pragma once

#include <QString>

// Deployment settings. Each is read from its environment variable, and where
// that is unset from the [deployment] section of tessaline.ini in the user's
// configuration folder. Values are read afresh on every call so that tests
// (and a settings file edited while the program waits at sign-in) are honoured.
struct SettingValue {
    QString value;
    bool present = false;
    bool from_environment = false;  // else from tessaline.ini
};

constexpr int DEFAULT_MAX_CONTEXT = 32768;

class Settings {
  public:
    // "CONNECTION_STRING", "REGISTER_URL" or "OLLAMA_SITE".
    static SettingValue get(const QString& name);

    // A setting shared with other programs, such as the `ollama` command's
    // OLLAMA_HOST: read from the environment variable of the same name, then
    // from the [deployment] section.
    static SettingValue get_shared(const QString& name);
    // Where a present value of `name` came from, for a message: the
    // environment variable, or the file and its section. Never holds a value.
    static QString origin(const QString& name, const SettingValue& value);

    // A message for the user naming the setting to supply. Never holds a value.
    static QString missing_message(const QString& name);

    // The settings file that is consulted after the environment.
    static QString settings_file_path();

    static QString ollama_site();  // defaults to "https://ollama.com"

    // MAX_CONTEXT: the largest context, in tokens, that an analysis asks the
    // model server for; the context's cache takes the server's memory in
    // proportion. A value that is not a whole number above 0 reads as the
    // default, DEFAULT_MAX_CONTEXT.
    static int max_context();

  private:
    static SettingValue read(const QString& env_var, const QString& name);
};
