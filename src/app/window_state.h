#pragma once

#include <QString>

class QMainWindow;
class QSplitter;

// The window's place, its maximised state and the splitter between its panels,
// kept between runs in a file of the program's own. The deployer's
// tessaline.ini is only ever read: a [window] section that an earlier version
// wrote there is taken once, while the program's own file does not exist yet.
class WindowState {
  public:
    // window-state.ini in $XDG_STATE_HOME/tessaline/, or where that variable
    // is unset, in the application's data folder; always the latter in Qt's
    // test mode.
    static QString file_path();

    // Puts the window and the splitter back as they were, before the window is
    // shown. A place that no screen shows, or one smaller than the window's
    // minimum size, keeps the first-run size; a splitter state that would turn
    // the panels the other way or hide one of them is ignored.
    static void restore(QMainWindow* window, QSplitter* splitter);
    static void save(const QMainWindow* window, const QSplitter* splitter);
};
