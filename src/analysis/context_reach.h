#pragma once

#include <QString>
#include <QStringView>

// How much of a prompt a model with a limited context reads. Ollama cuts a
// prompt longer than the context without an error and keeps its end, so
// what is lost is the start of the code. Token counts here are estimates for
// the byte-pair tokenizers of code models; a note is given only where the
// estimate leaves no doubt.

// About how many tokens a tokenizer makes of `text`: one per word (long words,
// runs of capitals and words outside ASCII more), per digit, per pair of
// punctuation marks, per other symbol, per run of indentation or line break.
// Over real code it is rather above the Qwen tokenizer's count than below.
int estimate_tokens(QStringView text);

// How many lines at the end of `code` the model read when the server told
// that it read `tokens_read` tokens of `prompt` (which holds `code` once), in
// a context of `window` tokens (0 when not known). -1 when, as far as can be
// told, it read all of it.
int lines_read_of(const QString& prompt, const QString& code, int tokens_read, int window);

// Before a run, from the size alone (no scan of the text): how many lines at
// the end of a code of `chars` characters in `lines` lines fit in `window`
// tokens with the prompt around them. -1 when all are likely to fit or the
// window is not known.
int lines_fitting(qsizetype chars, int lines, int window);
