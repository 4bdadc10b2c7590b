#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text between the tool and the terminal. What the deployer passes in must be
// text as written, not a guess: bytes that are not UTF-8 would otherwise turn
// into U+FFFD, and two different addresses into the same one. What the tool
// shows of the store must not drive the terminal: an escape sequence or a line
// break in a stored name would clear the screen or forge a line.

// The text of `bytes`, or nothing when they are not valid UTF-8.
std::optional<QString> strict_utf8(const QByteArray& bytes);

// `text` with every character that is not printable written as an escape:
// "\n", "\t", "\r", "\\", "\x1b" below U+00A0, "\u202e" or "\U0001d173"
// above. The result is one line of visible characters.
QString printable(const QString& text);
