#include "app/main_window.h"
#include "base/model_catalogue.h"
#include "base/settings.h"
#include "fake_ollama_server.h"
#include "server/ollama_api.h"
#include "test_client.h"
#include "window_access.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>


// Two screens side by side, 1600×1000 and 1280×1024 to its right, without
// window frames, so that geometries compare exactly.
const char* const kScreens = R"({
  "windowFrameMargins": false,
  "screens": [
    {"name": "left",  "x": 0,    "y": 0, "width": 1600, "height": 1000},
    {"name": "right", "x": 1600, "y": 0, "width": 1280, "height": 1024}
  ]
})";

class TestWindowState : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void geometry_and_splitter_come_back_data();
    void geometry_and_splitter_come_back();
    void maximized_comes_back_with_its_normal_place();
    void a_place_no_screen_shows_falls_back_data();
    void a_place_no_screen_shows_falls_back();
    void deployment_settings_survive_the_write();
    void nothing_else_is_remembered();

  private:
    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    QSize _first_run_size;
    std::unique_ptr<MainWindow> _open();
};

std::unique_ptr<MainWindow> TestWindowState::_open() {
    auto w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    TestAccess::quiet(*w);
    return w;
}

void TestWindowState::initTestCase() {
    QCOMPARE(QGuiApplication::screens().size(), 2);
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    _client = client_at(_server->base_url());
    QFile::remove(Settings::settings_file_path());
    _first_run_size = _open()->size();
}

void TestWindowState::init() {
    QFile::remove(Settings::settings_file_path());
}

void TestWindowState::cleanup() {
    QFile::remove(Settings::settings_file_path());
}

void TestWindowState::geometry_and_splitter_come_back_data() {
    QTest::addColumn<QRect>("place");
    QTest::newRow("on the first screen") << QRect(60, 70, 1200, 760);
    QTest::newRow("on the second screen") << QRect(1650, 40, 1200, 900);
    QTest::newRow("across both screens") << QRect(1000, 100, 1300, 800);
}

void TestWindowState::geometry_and_splitter_come_back() {
    QFETCH(QRect, place);
    QList<int> sizes;
    {
        auto w = _open();
        w->show();
        w->setGeometry(place);
        QTRY_COMPARE(w->geometry(), place);
        QSplitter* splitter = TestAccess::splitter(*w);
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        splitter->setSizes({total / 3, total - total / 3});
        sizes = splitter->sizes();
        QVERIFY(w->close());
    }
    const QSettings ini(Settings::settings_file_path(), QSettings::IniFormat);
    QVERIFY(ini.childGroups().contains(QStringLiteral("window")));

    auto w = _open();
    QCOMPARE(w->geometry(), place);  // before it is shown, so it never flashes elsewhere
    w->show();
    QTRY_COMPARE(w->geometry(), place);
    QCOMPARE(TestAccess::splitter(*w)->sizes(), sizes);
    QVERIFY(!w->isMaximized());
}

void TestWindowState::maximized_comes_back_with_its_normal_place() {
    const QRect place(100, 120, 1200, 700);
    {
        auto w = _open();
        w->show();
        w->setGeometry(place);
        QTRY_COMPARE(w->geometry(), place);
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QVERIFY(w->close());
    }
    auto w = _open();
    w->show();
    QTRY_VERIFY(w->isMaximized());
    w->showNormal();
    QTRY_COMPARE(w->geometry(), place);
}

void TestWindowState::a_place_no_screen_shows_falls_back_data() {
    QTest::addColumn<QVariant>("geometry");
    QTest::newRow("beyond the screens") << QVariant(QRect(4000, 100, 1100, 700));
    QTest::newRow("below the second screen") << QVariant(QRect(1700, 900, 1100, 700));
    QTest::newRow("larger than any screen") << QVariant(QRect(0, 0, 2000, 1020));
    QTest::newRow("in the gap under the first screen") << QVariant(QRect(1500, 0, 300, 1010));
    QTest::newRow("empty") << QVariant(QRect(10, 10, 0, 0));
    QTest::newRow("not a rectangle") << QVariant(QStringLiteral("garbage"));
}

void TestWindowState::a_place_no_screen_shows_falls_back() {
    QFETCH(QVariant, geometry);
    {
        QSettings ini(Settings::settings_file_path(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("window/geometry"), geometry);
        ini.setValue(QStringLiteral("window/maximized"), false);
    }
    auto w = _open();
    QCOMPARE(w->size(), _first_run_size);
    w->show();
    QVERIFY(QRegion(QGuiApplication::screens().at(0)->availableGeometry())
                .united(QGuiApplication::screens().at(1)->availableGeometry())
                .contains(w->geometry().topLeft()));
}

void TestWindowState::deployment_settings_survive_the_write() {
    const QString uri = QStringLiteral("mongodb://u:p%40ss@db.example/?tls=true&appName=a;b");
    {
        QSettings ini(Settings::settings_file_path(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("deployment/CONNECTION_STRING"), uri);
        ini.setValue(QStringLiteral("deployment/REGISTER_URL"),
                     QStringLiteral("https://r.example"));
    }
    {
        auto w = _open();
        w->show();
        QVERIFY(w->close());
    }
    qunsetenv("TESSALINE_CONNECTION_STRING");
    qunsetenv("TESSALINE_REGISTER_URL");
    QCOMPARE(Settings::get(QStringLiteral("CONNECTION_STRING")).value, uri);
    QCOMPARE(Settings::get(QStringLiteral("REGISTER_URL")).value,
             QStringLiteral("https://r.example"));
    const QSettings ini(Settings::settings_file_path(), QSettings::IniFormat);
    QVERIFY(ini.contains(QStringLiteral("window/geometry")));
}

// The window state is all that is kept: the model and the language box
// start as on a first run.
void TestWindowState::nothing_else_is_remembered() {
    {
        auto w = _open();
        w->show();
        w->lang_combo->setCurrentText(QStringLiteral("C++"));
        w->current_model = QStringLiteral("llama3.2:latest");
        QVERIFY(w->close());
    }
    QSettings ini(Settings::settings_file_path(), QSettings::IniFormat);
    QCOMPARE(ini.childGroups(), QStringList{QStringLiteral("window")});
    ini.beginGroup(QStringLiteral("window"));
    QStringList keys = ini.childKeys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"geometry", "maximized", "splitter"}));

    auto w = _open();
    QCOMPARE(w->lang_combo->currentText(), QStringLiteral("Auto-detect"));
    QCOMPARE(w->current_model, QString::fromLatin1(DEFAULT_MODEL));
}

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) || f.write(kScreens) < 0) return 2;
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowState test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_state.moc"
