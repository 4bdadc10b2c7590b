#pragma once

#include "server/ollama_api.h"

#include <QString>

// Where the model server is, told to the user. Neither text ever holds a
// user name, password or token.

// The header's tagline: "100% local · free · Ollama" for a server on this
// machine, "Ollama at gpu-box:11434" for one on another.
QString server_tagline(const ModelServerEndpoint& server);

// The server badge's tool tip: the full address, whether the connection is
// encrypted when it crosses a network, and why nothing is sent when the
// address could not be read.
QString server_tool_tip(const ModelServerEndpoint& server);

// Whether what is sent to the server crosses a network unencrypted: plain
// http to another machine.
bool server_crosses_network_in_clear(const ModelServerEndpoint& server);
// The words that say so, in the header and on the wizard's server step.
QString server_in_clear_text();
