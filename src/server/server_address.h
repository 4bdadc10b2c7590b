#pragma once

#include <QString>

// A model-server address in the forms people already write for the `ollama`
// command: "host", "host:port", "http://host:port", "https://host[:port][/path]",
// "[IPv6]:port", with an optional "user:password@" before the host. A bare
// host and http default to port 11434, https to 443. Reading it never looks
// anything up: whether it names this machine is decided from the text alone,
// so the answer is immediate on any thread.
struct ServerAddress {
    QString error;  // why the value cannot be read; empty when it can

    QString scheme;    // "http" or "https"
    QString host;      // as written, lower case, without brackets; empty for "any"
    int port = 0;      // 1 to 65535
    QString path;      // empty, or "/..." without a trailing slash
    QString user;      // from "user:password@", percent-decoded
    QString password;  // the same; empty when none was given
    // The host names this machine: "localhost", a loopback address, or one
    // of the "any" addresses 0.0.0.0 and ::, which the server listens on and
    // a client reaches through loopback.
    bool local = false;

    bool ok() const { return error.isEmpty(); }
    bool encrypted() const { return scheme == QLatin1String("https"); }

    // Where requests go, without credentials: an "any" address becomes the
    // loopback address of its family.
    QString base() const;
    // The host and port as written, IPv6 in brackets: "gpu-box:11434",
    // "[fd00::2]:11434", "0.0.0.0:11434". Also what `ollama serve` is told to
    // listen on.
    QString host_port() const;
};

// Reads `value` (white space and one pair of surrounding quotes are ignored).
// A value that cannot be read gives `error` in words that never repeat the
// value, as it may hold a password.
ServerAddress parse_server_address(const QString& value);

// Whether a host, as written and without brackets, names this machine by
// its literal alone.
bool names_this_machine(const QString& host);
