#pragma once

#include <QVariantMap>

#include <optional>

// Runs the sign-in dialog modally, without a parent. Yields the account record
// only when the dialog ended accepted and a non-empty record was handed on;
// any other ending (Esc, the close control, an accept without a record) yields
// nothing.
std::optional<QVariantMap> run_sign_in_gate();
