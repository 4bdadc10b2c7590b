#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QObject;
class QPushButton;
class QWidget;

// The window's buttons and the commands they show, made one way for the
// header, the toolbar and both panels.
QPushButton* push_button(const QString& text, int fixed_height, QWidget* parent);
// The smaller kind in a panel's title row.
QPushButton* small_push_button(const QString& text, QWidget* parent);

// The platform's keys for a standard command, or `fallback` where the
// platform has none.
QKeySequence standard_key(QKeySequence::StandardKey key, const QKeySequence& fallback);

// A hidden widget that keeps its place: showing it moves nothing else.
void keep_place_when_hidden(QWidget* widget);

// A command: its text, its key, and a tool tip that names the key as
// "`what` (key)". Its key works anywhere in `owner`'s window while the
// command is visible and enabled.
QAction* make_command(const QString& text, const QString& what, const QKeySequence& keys,
                      QWidget* owner);

// The button shows `action`: its text, tool tip, enabled and visible state
// follow the action's, and a click triggers it.
void show_command(QPushButton* button, QAction* action);
// A push button that shows `action`; `name`, when given, is its object name,
// set before the style sheet first styles it.
QPushButton* command_button(QAction* action, int fixed_height, QWidget* parent,
                            const char* name = nullptr);
QPushButton* small_command_button(QAction* action, QWidget* parent);
