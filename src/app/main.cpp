#include "app/main_window.h"

#include <QApplication>
#include <QStyleFactory>
#include <QVariantMap>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    MainWindow window{QVariantMap{}};
    window.show();
    return QApplication::exec();
}
