#include "app/window_state.h"

#include "base/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QRegion>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>

namespace {

const char* const kGeometryKey = "window/geometry";
const char* const kMaximizedKey = "window/maximized";
const char* const kSplitterKey = "window/splitter";

// Whether the whole rectangle lies on the screens as they are now; one that
// spans two screens side by side still fits.
bool fits_screens(const QRect& rect) {
    QRegion screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens += screen->availableGeometry();
    return !rect.isEmpty() && QRegion(rect).subtracted(screens).isEmpty();
}

// Big enough for the window's layout: a smaller place would squeeze the
// editor to a sliver.
bool fits_window(const QRect& rect, const QMainWindow* window) {
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    return rect.width() >= minimum.width() && rect.height() >= minimum.height();
}

// The state keeps its orientation and what the window set up for the
// splitter, and shows every panel.
bool keeps_layout(const QSplitter* splitter, Qt::Orientation orientation, bool collapsible,
                  int handle_width) {
    if (splitter->orientation() != orientation || splitter->childrenCollapsible() != collapsible ||
        splitter->handleWidth() != handle_width)
        return false;
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() != splitter->count()) return false;
    for (int i = 0; i < splitter->count(); ++i) {
        if (sizes.at(i) <= 0 || splitter->widget(i)->isHidden()) return false;
    }
    return true;
}

void restore_splitter(QSplitter* splitter, const QByteArray& state) {
    if (state.isEmpty()) return;
    const QByteArray first_run = splitter->saveState();
    const Qt::Orientation orientation = splitter->orientation();
    const bool collapsible = splitter->childrenCollapsible();
    const int handle_width = splitter->handleWidth();
    if (!splitter->restoreState(state) ||
        !keeps_layout(splitter, orientation, collapsible, handle_width))
        splitter->restoreState(first_run);
}

}  // namespace

QString WindowState::file_path() {
    // Qt's test mode keeps every location under the test folders, whatever
    // the XDG variables say; the state folder, which Qt 6.4 does not know,
    // follows it there, so a test never writes over the user's window.
    const QString state_home =
        QStandardPaths::isTestModeEnabled() ? QString() : qEnvironmentVariable("XDG_STATE_HOME");
    const QString folder = !state_home.isEmpty() && QDir::isAbsolutePath(state_home)
                               ? QDir(state_home).filePath(QCoreApplication::applicationName())
                               : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("window-state.ini"));
}

void WindowState::restore(QMainWindow* window, QSplitter* splitter) {
    // Only the program's own file once it exists: the deployer's file is read
    // for an earlier version's [window] section, and never written.
    const QString own = file_path();
    const QString from = QFileInfo::exists(own) ? own : Settings::settings_file_path();
    const QSettings ini(from, QSettings::IniFormat);

    window->ensurePolished();
    // A place that no screen shows any more (a monitor unplugged, a smaller
    // display) or too small for the layout keeps the first-run size from
    // construction.
    const QRect geometry = ini.value(QLatin1String(kGeometryKey)).toRect();
    if (fits_screens(geometry) && fits_window(geometry, window)) {
        window->setGeometry(geometry);
        if (ini.value(QLatin1String(kMaximizedKey)).toBool())
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
    }
    restore_splitter(splitter, ini.value(QLatin1String(kSplitterKey)).toByteArray());
}

void WindowState::save(const QMainWindow* window, const QSplitter* splitter) {
    const QString path = file_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QLatin1String(kGeometryKey), window->normalGeometry());
    ini.setValue(QLatin1String(kMaximizedKey), window->isMaximized());
    ini.setValue(QLatin1String(kSplitterKey), splitter->saveState());
}
