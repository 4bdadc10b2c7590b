#pragma once

#include <QString>

// `text` with every surrogate that is not part of a pair replaced by U+FFFD,
// each at its own position. The regular-expression engine finds nothing at all
// in text that is not valid UTF-16 (a lone surrogate, pasted in or sent as a
// JSON "\ud83d" escape); matching the repaired copy finds what a reader sees,
// at the same positions.
QString with_lone_surrogates_replaced(const QString& text);
