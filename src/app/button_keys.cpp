/*
 * Makes push buttons and ties them to actions, so that the action alone holds a command's text,
 * key, tip and state. make_command creates the action; command_button builds a button and hands
 * both to show_command, which copies the action's state over and keeps it following. Triggers
 * travel the other way, from a click to the action.
 */
#include "app/button_keys.h"

#include "app/app_style.h"

#include "base/spoken_text.h"

#include <QAction>
#include <QPushButton>

QPushButton* push_button(const QString& text, int fixed_height, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedHeight(fixed_height);
    return b;
}

QPushButton* small_push_button(const QString& text, QWidget* parent) {
    QPushButton* b = push_button(text, 26, parent);
    b->setStyleSheet(style::small_button());
    return b;
}

void keep_place_when_hidden(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    // sizePolicy() returns a copy, so the changed policy has to be set back.
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QKeySequence standard_key(QKeySequence::StandardKey key, const QKeySequence& fallback) {
    const QKeySequence keys(key);
    return keys.isEmpty() ? fallback : keys;
}

QAction* make_command(const QString& text, const QString& what, const QKeySequence& keys,
                      QWidget* owner) {
    auto* action = new QAction(text, owner);
    action->setShortcut(keys);
    action->setToolTip(
        QStringLiteral("%1 (%2)").arg(what, keys.toString(QKeySequence::NativeText)));
    // A key is heard only through a widget that holds the command.
    owner->addAction(action);
    return action;
}

void show_command(QPushButton* button, QAction* action) {
    const auto follow = [button, action] {
        if (button->text() != action->text()) {
            button->setText(action->text());
            // Screen readers read a button by its text, emoji first: it is
            // named by its words alone.
            button->setAccessibleName(spoken_text(action->text()));
        }
        button->setToolTip(action->toolTip());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    };
    // Copies the present state, as the action's signal tells only of later changes.
    follow();
    // command_button creates its button with the action's text, so follow() finds no difference
    // there and leaves the name unset.
    button->setAccessibleName(spoken_text(action->text()));
    // Each connection has the object it acts on as its context, so it ends with either object and
    // no lambda runs on a deleted one.
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

QPushButton* command_button(QAction* action, int fixed_height, QWidget* parent, const char* name) {
    QPushButton* b = push_button(action->text(), fixed_height, parent);
    if (name) b->setObjectName(QLatin1String(name));
    show_command(b, action);
    return b;
}

QPushButton* small_command_button(QAction* action, QWidget* parent) {
    QPushButton* b = command_button(action, 26, parent);
    b->setStyleSheet(style::small_button());
    return b;
}
