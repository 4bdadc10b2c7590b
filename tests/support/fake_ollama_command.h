#pragma once

#include <QString>

// The stand-in `ollama` command (tests/support/fake-ollama/ollama). Run with
// any arguments it appends them, one run per line, to the file named by the
// environment variable below (and the OLLAMA_HOST it was given to the file
// that FAKE_OLLAMA_HOST_LOG names, when set, and its whole environment to the
// file that FAKE_OLLAMA_ENV_LOG names, when set), and exits; the test brings
// the double up itself.
inline constexpr char FAKE_OLLAMA_LOG_VAR[] = "FAKE_OLLAMA_LOG";

// Copies the command into `dir` (made when missing) as an executable named
// `ollama`, so that a PATH holding `dir` finds it. False on any failure.
bool install_fake_ollama(const QString& dir);
