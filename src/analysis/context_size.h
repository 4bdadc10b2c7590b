#pragma once

#include "analysis/action.h"

#include <optional>

// How large a context an analysis asks the model server for. Ollama gives a
// request that names no size its default window (4096 tokens on an ordinary
// machine) and cuts a longer prompt without an error, keeping its end; the
// request option num_ctx asks for more. Every change of num_ctx reloads the
// model, so sizes come from a short ladder and similar runs share a load.
constexpr int CONTEXT_LADDER[] = {8192, 16384, 32768, 65536, 131072};

// The window assumed when the server could not tell the model's.
constexpr int ASSUMED_WINDOW = 4096;

// A token estimate raised by the safety margin, an eighth: estimate_tokens
// can still fall a little short of the Qwen tokenizer on real code (tables of
// hexadecimal constants), and with the margin it over-counts every file of
// the measured corpora (bench/token_estimate).
int with_margin(int estimate);

// The num_ctx that the prompt, the margin and the answer's room need; none
// when they fit in the window the server gives by default, and then the
// request stays as it always was.
// - prompt_estimate, code_estimate: estimate_tokens of the whole prompt and
//   of the code in it;
// - action: the answer's room is 2048 tokens, but a fix repeats the code, so
//   it gets the code's own (margined) estimate and 1024 more;
// - default_window: what a request without num_ctx gets (0: not known, taken
//   as ASSUMED_WINDOW);
// - trained: the context the model was made for (0: not known);
// - ceiling: the deployer's largest context (the MAX_CONTEXT setting).
// The answer is the smallest step of CONTEXT_LADDER that holds it all, never
// above the trained context nor the ceiling: where those are too small, the
// lower of the two. None as well when that would give no more than the
// default window.
std::optional<int> context_size(int prompt_estimate, int code_estimate, Action action,
                                int default_window, int trained, int ceiling);

// The most any run can be given: the larger of the default window (or
// ASSUMED_WINDOW) and the ceiling, within the trained context. For telling,
// before a run, whether the code can fit at all.
int reachable_context(int default_window, int trained, int ceiling);
