#include "password_prompt.h"

#include "terminal_text.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

termios saved_terminal;

// A signal while echo is off would leave the user's terminal without echo.
void restore_and_reraise(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One line of standard input without its line end; false at end of input
// before any byte.
bool read_line(std::string* line) {
    line->clear();
    bool any = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

class EchoOff {
  public:
    EchoOff() {
        _ok = tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
        if (!_ok) return;
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        sigemptyset(&action.sa_mask);
        for (int s : kRestoringSignals) sigaction(s, &action, nullptr);
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // Enter still moves to the next line
        _ok = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        for (int s : kRestoringSignals) ::signal(s, SIG_DFL);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool ok() const { return _ok; }

  private:
    bool _ok = false;
};

// The line as text without surrounding white space; nothing when it is not
// UTF-8, as a password changed into U+FFFD could never be typed at sign-in.
std::optional<QString> line_text(const std::string& line) {
    const std::optional<QString> text =
        strict_utf8(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    if (!text) return std::nullopt;
    return text->trimmed();
}

std::optional<QString> prompted(const char* prompt, bool* read) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    std::string line;
    *read = read_line(&line);
    return line_text(line);
}

NewPassword not_text() {
    return {{}, QStringLiteral("The password is not valid UTF-8 text.")};
}

NewPassword checked(const QString& password) {
    if (password.isEmpty()) return {{}, QStringLiteral("The password is empty.")};
    if (password.contains(QChar(0))) return {{}, QStringLiteral("The password holds a NUL byte.")};
    return {password, {}};
}

}  // namespace

NewPassword read_new_password() {
    if (!isatty(STDIN_FILENO)) {
        std::string line;
        read_line(&line);
        const std::optional<QString> text = line_text(line);
        return text ? checked(*text) : not_text();
    }
    const EchoOff quiet;
    if (!quiet.ok()) return {{}, QStringLiteral("The terminal's echo cannot be turned off.")};
    bool read = false;
    const std::optional<QString> first = prompted("New password: ", &read);
    if (!read) return {{}, QStringLiteral("No password was given.")};
    if (!first) return not_text();
    const std::optional<QString> second = prompted("Repeat the password: ", &read);
    if (!read) return {{}, QStringLiteral("No password was given.")};
    if (!second) return not_text();
    if (*first != *second) return {{}, QStringLiteral("The passwords do not match.")};
    return checked(*first);
}
