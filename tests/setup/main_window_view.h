#pragma once

#include "app/main_window.h"

#include <QPushButton>
#include <QStatusBar>
#include <QString>

// What the wizard tests read off the main window.
inline QString status_text(const MainWindow& mw) {
    return mw.status_bar->currentMessage();
}

inline QPushButton* download_button(const MainWindow& mw) {
    for (QPushButton* b : mw.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("📥  Download Models")) return b;
    return nullptr;
}
