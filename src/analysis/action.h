#pragma once

#include <QString>

#include <optional>

// What an analysis is asked to do. Only a Fix answer can be applied.
enum class Action { Explain, Fix, Review };

// The key each action has always been known by ("explain", "fix",
// "review"); not text for the user, which only widgets make.
QString action_key(Action action);
// The action of a key; none for any other text.
std::optional<Action> action_of_key(const QString& key);
