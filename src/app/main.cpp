#include "app/main_window.h"
#include "server/thread_keeper.h"

#include <QApplication>
#include <QStyleFactory>
#include <QVariantMap>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    int rc = 0;
    {
        MainWindow window{QVariantMap{}};
        window.show();
        rc = QApplication::exec();
    }
    // A server start or a download may still run; end their transfers and
    // give them a moment, never destroying a running thread.
    ThreadKeeper::shutdown(3000);
    return rc;
}
