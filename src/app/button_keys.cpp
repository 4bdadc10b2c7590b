#include "app/button_keys.h"

#include "app/app_style.h"

#include <QPushButton>
#include <QShortcut>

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

void add_shortcut(QPushButton* button, const QString& what, const QKeySequence& keys,
                  const std::function<void()>& act) {
    auto* shortcut = new QShortcut(keys, button);
    if (act)
        QObject::connect(shortcut, &QShortcut::activated, button, act);
    else
        QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    const QString tip =
        QStringLiteral("%1 (%2)").arg(what, keys.toString(QKeySequence::NativeText));
    button->setToolTip(act ? button->toolTip() + u'\n' + tip : tip);
}
