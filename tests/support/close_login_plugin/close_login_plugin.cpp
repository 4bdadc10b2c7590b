/*
 * Loaded into a Qt application as a generic plugin, it starts a timer that looks over the visible
 * top-level windows every 50 ms, reports titles on stderr and closes the sign-in window.
 */
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

const QString kLoginTitle = QStringLiteral("🔓 Login - Tessaline AI");

// Writes "window: <title>" once for every visible top-level window, and closes
// the sign-in window the first time it shows.
class Watcher : public QTimer {
  public:
    Watcher() {
        setInterval(50);
        connect(this, &QTimer::timeout, this, &Watcher::_look);
        start();
    }

  private:
    void _look() {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (!w->isVisible() || _seen.contains(w->title())) continue;
            // Titles are remembered, not windows: a second window with a title already seen is
            // neither reported nor closed.
            _seen.insert(w->title());
            std::fprintf(stderr, "window: %s\n", w->title().toUtf8().constData());
            std::fflush(stderr);
            // The title must match exactly, emoji included.
            if (w->title() == kLoginTitle) w->close();
        }
    }

    QSet<QString> _seen;
};

}  // namespace

class CloseLoginPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "close_login_plugin.json")
  public:
    QObject* create(const QString&, const QString&) override { return new Watcher; }
};

#include "close_login_plugin.moc"
