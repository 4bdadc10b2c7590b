#pragma once

#include "server/ollama_api.h"

// The model server that the settings name, read the way the `ollama` command
// reads it: the environment variable OLLAMA_HOST, else OLLAMA_HOST in the
// [deployment] section of tessaline.ini, else OLLAMA_BASE. A token in
// OLLAMA_API_KEY (environment, then the same section) goes along as a bearer
// token, except over plain http to another machine, where anyone on the way
// could read it, and except when the address carries a user of its own (one
// Authorization header per request). An address that cannot be read gives an endpoint that sends
// nothing and reports why, naming the setting: the default is not used in
// its place, as the user meant another server.
ModelServerEndpoint model_server_from_settings();
