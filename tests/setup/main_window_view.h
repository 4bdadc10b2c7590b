#pragma once

#include "window_access.h"

#include <QPushButton>
#include <QStatusBar>
#include <QString>

// What the wizard tests read off the main window.
inline QString status_text(const MainWindow& mw) {
    return WindowAccess::status_bar(mw)->currentMessage();
}

inline QPushButton* download_button(const MainWindow& mw) {
    for (QPushButton* b : mw.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("📥  Download Models")) return b;
    return nullptr;
}
