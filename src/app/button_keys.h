#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

// The window's buttons and the keys that press them, made one way for the
// header, the toolbar and both panels.
QPushButton* push_button(const QString& text, int fixed_height, QWidget* parent);
// The smaller kind in a panel's title row.
QPushButton* small_push_button(const QString& text, QWidget* parent);

// The shortcut belongs to the button, so it fires only while the button is
// visible and enabled; the tool tip tells the key. A second key of the same
// button does `act` instead of a click, and its tool tip takes a line of
// its own.
void add_shortcut(QPushButton* button, const QString& what, const QKeySequence& keys,
                  const std::function<void()>& act = {});
