/*
 * Takes drags of local files away from the watched object and reports the drop as a signal. Each
 * event reads its MIME data afresh, so nothing is remembered from enter to drop.
 */
#include "editor/file_drop_filter.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList local_files(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

FileDropFilter::FileDropFilter(QObject* parent) : QObject(parent) {}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
        case QEvent::DragMove: {
            // Without this the editor refuses a drag that holds no text, and
            // the drop never comes.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (local_files(drag->mimeData()).isEmpty()) break;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = local_files(drop->mimeData());
            // A drag of one file and one web address reports the file alone; with no local file,
            // the event goes on to the base class.
            if (paths.isEmpty()) break;
            drop->acceptProposedAction();
            emit files_dropped(paths);
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
