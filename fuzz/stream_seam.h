#pragma once

#include <QByteArray>

// The HTTP transport of the fuzz build: HttpClient::post_lines() answers 200
// and hands this body to the line handler as the real client does (one call
// per line without its line feed, a last line without one included), until
// the handler says stop. HttpClient::get() finds no server.
void set_stream_body(const QByteArray& body);

// Lines the handler took from the last body, the one that stopped it included.
int stream_lines_taken();
// Whether the handler stopped the last body before its end.
bool stream_stopped();
