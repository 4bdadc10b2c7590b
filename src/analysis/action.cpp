/*
 * Maps actions to keys and back, spelling each key once.
 */
#include "analysis/action.h"

QString action_key(Action action) {
    switch (action) {
        case Action::Explain:
            return QStringLiteral("explain");
        case Action::Fix:
            return QStringLiteral("fix");
        case Action::Review:
            return QStringLiteral("review");
    }
    return {};
}

std::optional<Action> action_of_key(const QString& key) {
    // A new action must be listed here too; matching is case-sensitive, so "Fix" finds nothing.
    for (Action a : {Action::Explain, Action::Fix, Action::Review})
        if (key == action_key(a)) return a;
    return std::nullopt;
}
