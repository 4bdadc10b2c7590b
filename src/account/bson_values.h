#pragma once

#include <QVariantMap>

#include <optional>

struct _bson_t;

// A stored document as the window reads it: every field by name, nested
// documents as maps and arrays as lists, strings as text, numbers, booleans,
// dates (UTC) and null as themselves, object ids as their hex text, binary
// data as bytes; the rarer kinds (regular expressions, code, timestamps,
// decimals, db pointers) as text or small maps that keep what they hold.
// Nothing when the document cannot be read.
std::optional<QVariantMap> bson_to_map(const _bson_t* document);
