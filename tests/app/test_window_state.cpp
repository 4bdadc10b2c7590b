/*
 * Checks what the window keeps between runs: its place, whether it was maximized, and its
 * splitter, all in a state file of the program's own. Most tests open a window, change and close
 * it, then open a second one and compare; others write a crafted state file first and expect the
 * look of a first run. That look is measured once, in initTestCase(), before any state exists.
 * Both the settings file and the state file are removed around each test, so no test sees
 * another's leftovers. main() has to set up the two screens before the application object exists,
 * because the platform reads them at start.
 */
#include "account/login_dialog.h"
#include "account/sign_in_gate.h"
#include "account_store_fixture.h"
#include "app/main_window.h"
#include "app/window_state.h"
#include "base/model_catalogue.h"
#include "base/settings.h"
#include "fake_ollama_server.h"
#include "login_driver.h"
#include "server/ollama_api.h"
#include "test_client.h"
#include "window_access.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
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
    void a_splitter_state_that_changes_the_layout_is_ignored_data();
    void a_splitter_state_that_changes_the_layout_is_ignored();
    void the_deployers_file_is_left_as_written();
    void an_earlier_versions_window_section_is_read_once();
    void state_goes_to_the_state_folder_or_the_data_folder();
    void nothing_else_is_remembered();

  private:
    std::unique_ptr<FakeOllamaServer> _server;
    std::unique_ptr<ModelServerClient> _client;
    // Size and splitter sizes of a window opened with no state file, the reference for the tests
    // that expect saved state to be refused.
    QSize _first_run_size;
    std::unique_ptr<MainWindow> _open();
    QList<int> _first_run_sizes;
};

namespace {

// Opened without the text flag, so line endings reach the disk exactly as given, which the byte
// comparisons rely on. The file is closed when the function returns.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that is missing or cannot be opened reads as empty.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The paths are asked for on each call because they depend on the environment. A file that is not
// there is no error.
void forget_everything() {
    QFile::remove(Settings::settings_file_path());
    QFile::remove(WindowState::file_path());
}

}  // namespace

// Returns the window without showing it, so a test can look at the geometry restored by
// construction alone. The caller owns it and must let it go before the client.
std::unique_ptr<MainWindow> TestWindowState::_open() {
    auto w = std::make_unique<MainWindow>(QVariantMap{}, _client.get());
    WindowAccess::quiet(*w);
    return w;
}

void TestWindowState::initTestCase() {
    // Every place in the tables is laid out for these two screens, so the whole test stops here if
    // the platform did not take the configuration.
    QCOMPARE(QGuiApplication::screens().size(), 2);
    _server = std::make_unique<FakeOllamaServer>();
    QVERIFY(_server->listen());
    _server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    _client = client_at(_server->base_url());
    forget_everything();
    // Never shown, like the windows it is later compared with before their show().
    auto first = _open();
    _first_run_size = first->size();
    _first_run_sizes = WindowAccess::splitter(*first)->sizes();
}

void TestWindowState::init() {
    forget_everything();
}

void TestWindowState::cleanup() {
    forget_everything();
}

void TestWindowState::geometry_and_splitter_come_back_data() {
    QTest::addColumn<QRect>("place");
    // Ends at x 1260 and y 830, well inside the left screen.
    QTest::newRow("on the first screen") << QRect(60, 70, 1200, 760);
    QTest::newRow("on the second screen") << QRect(1650, 40, 1200, 900);
    // Covers x 1000 to 2299 and so crosses the border at 1600. It ends at y 899, which both
    // screens still show.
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
        QSplitter* splitter = WindowAccess::splitter(*w);
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        // An uneven split, so that it cannot be mistaken for equal halves. The second part takes
        // the remainder: a total of 1300 gives 433 and 867, with no pixel lost to rounding.
        splitter->setSizes({total / 3, total - total / 3});
        // Read back instead of using the requested numbers, because the splitter may adjust them
        // to the minimum sizes of its panels.
        sizes = splitter->sizes();
        QVERIFY(w->close());
    }
    const QSettings ini(WindowState::file_path(), QSettings::IniFormat);
    QVERIFY(ini.childGroups().contains(QStringLiteral("window")));
    // Keeping the window's place must not create the settings file, which belongs to whoever
    // deploys the program.
    QVERIFY(!QFileInfo::exists(Settings::settings_file_path()));

    auto w = _open();
    QCOMPARE(w->geometry(), place);  // before it is shown, so it never flashes elsewhere
    w->show();
    QTRY_COMPARE(w->geometry(), place);
    QCOMPARE(WindowAccess::splitter(*w)->sizes(), sizes);
    QVERIFY(!w->isMaximized());
}

void TestWindowState::maximized_comes_back_with_its_normal_place() {
    // The saved place has to be this one and not the area covered while maximized. Otherwise the
    // second window would come back maximized but have nowhere to return to in showNormal().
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
    // The two screens together end at x 2880, so no part of this place is visible.
    QTest::newRow("beyond the screens") << QVariant(QRect(4000, 100, 1100, 700));
    // The top left corner is on the second screen, but the window would reach down to y 1600 where
    // that screen ends at 1024.
    QTest::newRow("below the second screen") << QVariant(QRect(1700, 900, 1100, 700));
    QTest::newRow("larger than any screen") << QVariant(QRect(0, 0, 2000, 1020));
    // Ten pixels too tall for the left screen, though not for the right one: the part from x 1500
    // to 1599 below y 1000 lies on neither.
    QTest::newRow("in the gap under the first screen") << QVariant(QRect(1500, 0, 300, 1010));
    QTest::newRow("empty") << QVariant(QRect(10, 10, 0, 0));
    QTest::newRow("not a rectangle") << QVariant(QStringLiteral("garbage"));
    // Smaller than the layout needs: the editor would be a sliver.
    QTest::newRow("one pixel") << QVariant(QRect(10, 10, 1, 1));
    QTest::newRow("too narrow") << QVariant(QRect(10, 10, 300, 800));
    QTest::newRow("too low") << QVariant(QRect(10, 10, 1300, 120));
}

void TestWindowState::a_place_no_screen_shows_falls_back() {
    QFETCH(QVariant, geometry);
    {
        // The inner scope matters: QSettings writes its changes at the latest when it is
        // destroyed, so the file is complete before the window reads it.
        QSettings ini(WindowState::file_path(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("window/geometry"), geometry);
        ini.setValue(QStringLiteral("window/maximized"), false);
    }
    auto w = _open();
    QCOMPARE(w->size(), _first_run_size);
    w->show();
    // A region of the two screens rather than their common bounding box, which would also count
    // the strip below the shorter one as visible.
    QVERIFY(QRegion(QGuiApplication::screens().at(0)->availableGeometry())
                .united(QGuiApplication::screens().at(1)->availableGeometry())
                .contains(w->geometry().topLeft()));
}

void TestWindowState::a_splitter_state_that_changes_the_layout_is_ignored_data() {
    QTest::addColumn<QByteArray>("state");
    // Makes a genuine saved state from a throwaway splitter with one child per size, so these rows
    // are well formed and have to be refused for what they say. The splitter owns the children and
    // deletes them on return.
    const auto state_of = [](Qt::Orientation orientation, const QList<int>& sizes,
                             bool collapsible) {
        QSplitter crafted(orientation);
        crafted.setChildrenCollapsible(collapsible);
        crafted.setHandleWidth(3);
        for (qsizetype i = 0; i < sizes.size(); ++i) crafted.addWidget(new QWidget);
        crafted.setSizes(sizes);
        return crafted.saveState();
    };
    QTest::newRow("vertical") << state_of(Qt::Vertical, {300, 500}, false);
    QTest::newRow("source panel hidden") << state_of(Qt::Horizontal, {0, 1300}, true);
    QTest::newRow("analysis panel hidden") << state_of(Qt::Horizontal, {1300, 0}, true);
    QTest::newRow("collapsible panels") << state_of(Qt::Horizontal, {500, 800}, true);
    QTest::newRow("one panel only") << state_of(Qt::Horizontal, {1300}, false);
    // The length is given because the bytes contain zeros, at which a plain C string would end: 4
    // bytes and the 7 letters make 11.
    QTest::newRow("not a splitter state") << QByteArray("\xff\x00\x00\x00garbage", 11);
}

void TestWindowState::a_splitter_state_that_changes_the_layout_is_ignored() {
    QFETCH(QByteArray, state);
    {
        QSettings ini(WindowState::file_path(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("window/splitter"), state);
    }
    auto w = _open();
    QSplitter* splitter = WindowAccess::splitter(*w);
    // Restoring a splitter state can bring back the orientation and the collapsible flag along
    // with the sizes, so all three are compared with the first run.
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QVERIFY(!splitter->childrenCollapsible());
    QCOMPARE(splitter->sizes(), _first_run_sizes);
    w->show();
    QTRY_VERIFY(w->isVisible());
    // Showing the window may share out the space anew, so only a lower limit is asked for here:
    // neither panel may be a sliver.
    for (const int size : splitter->sizes()) QVERIFY(size > 100);
    QVERIFY(WindowAccess::code_editor(*w)->isVisible());
    QVERIFY(WindowAccess::output_view(*w)->isVisible());
}

// A whole run: sign in with the settings of the deployer's file, move the
// window, close it. The file keeps every byte, including what QSettings
// would rewrite or lose.
void TestWindowState::the_deployers_file_is_left_as_written() {
    AccountStoreFixture fx;
    QVERIFY2(fx.set_up({R"({"email":"ada@example.io","password":"Hunter2","firstName":"Ada"})"}),
             qPrintable(fx.error()));
    // With both variables gone, the connection string and the register address come from the file
    // written below.
    qunsetenv("TESSALINE_CONNECTION_STRING");
    qunsetenv("TESSALINE_REGISTER_URL");
    // Each odd line has a reason: Windows line endings, comments, a key with a space, the key days
    // given twice, and backslashes that QSettings reads as escapes, one of them at the end of a
    // line. A rewrite through QSettings would change at least one of them.
    const QByteArray deployed =
        "# Tessaline AI, as IT hands it out. Ask ops before changing it.\r\n"
        "; a comment in the other style\r\n"
        "\r\n"
        "[deployment]\r\n"
        "CONNECTION_STRING=\"" +
        fx.store_uri().toUtf8() +
        "\"\r\n"
        "# OLLAMA_SITE=https://mirror.example.net\r\n"
        "REGISTER_URL=https://accounts.example.net/register.html ; the sign-up page\r\n"
        "\r\n"
        "[window]\r\n"
        "geometry=@Rect(60 70 1200 760)\r\n"
        "\r\n"
        "[office]\r\n"
        "owner email=ops@example.net\r\n"
        "days=mon,tue\r\n"
        "ca=C:\\certs\\new\\ca.pem\r\n"
        "share=\\\\files\\tessaline\\\r\n"
        "after=the line after a trailing backslash\r\n"
        "days=wed\r\n";
    write_file(Settings::settings_file_path(), deployed);

    // Set up before the gate runs, because the gate shows the dialog and the driver has to be
    // waiting to fill it in. done() confirms afterwards that the dialog really came up.
    const ModalDriver sign_in = drive_login_dialog([](LoginDialog* dialog) {
        QTest::keyClicks(dialog->txt_email, "ada@example.io");
        QTest::keyClicks(dialog->txt_password, "Hunter2");
        QTest::mouseClick(dialog->btn_submit, Qt::LeftButton);
    });
    const std::optional<QVariantMap> record = run_sign_in_gate();
    QVERIFY(sign_in.done());
    QVERIFY(record.has_value());
    {
        // Built here instead of through _open(), which passes an empty record, because this run
        // uses the one from the sign-in.
        auto w = std::make_unique<MainWindow>(*record, _client.get());
        WindowAccess::quiet(*w);
        w->show();
        QTRY_COMPARE(w->geometry(), QRect(60, 70, 1200, 760));  // the earlier version's place
        w->setGeometry(QRect(200, 150, 1250, 800));
        QTRY_COMPARE(w->geometry(), QRect(200, 150, 1250, 800));
        QVERIFY(w->close());
    }
    QCOMPARE(read_file(Settings::settings_file_path()), deployed);
    const QSettings own(WindowState::file_path(), QSettings::IniFormat);
    // The new place went to the program's own file, so the unchanged bytes above do not merely
    // mean that nothing was saved.
    QCOMPARE(own.value(QStringLiteral("window/geometry")).toRect(), QRect(200, 150, 1250, 800));
}

void TestWindowState::an_earlier_versions_window_section_is_read_once() {
    const QByteArray deployed =
        "[deployment]\nREGISTER_URL=https://r.example\n\n"
        "[window]\ngeometry=@Rect(100 90 1200 700)\nmaximized=false\n";
    write_file(Settings::settings_file_path(), deployed);
    {
        auto w = _open();
        // No state file exists yet, so the place comes from the window section of the settings
        // file.
        QCOMPARE(w->geometry(), QRect(100, 90, 1200, 700));
        w->show();
        w->setGeometry(QRect(300, 200, 1150, 720));
        QTRY_COMPARE(w->geometry(), QRect(300, 200, 1150, 720));
        QVERIFY(w->close());
    }
    QCOMPARE(read_file(Settings::settings_file_path()), deployed);
    // From now on the program's own file counts, whatever the old section says.
    auto w = _open();
    // The old section still says 100, 90, so this result can only come from the state file written
    // at close.
    QCOMPARE(w->geometry(), QRect(300, 200, 1150, 720));
}

void TestWindowState::state_goes_to_the_state_folder_or_the_data_folder() {
    // The tests run in Qt's test mode, where the file stays under the test
    // folders whatever XDG_STATE_HOME says.
    QVERIFY(QStandardPaths::isTestModeEnabled());
    QCOMPARE(WindowState::file_path(),
             QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                 .filePath("window-state.ini"));
    QVERIFY(WindowState::file_path().startsWith(QDir::homePath() + "/.qttest/"));

    // Outside it, the rule users get, over folders of this test's own.
    QTemporaryDir state, data, config;
    const char* const names[] = {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    QByteArray before[3];
    for (int i = 0; i < 3; ++i) before[i] = qgetenv(names[i]);
    // Runs on every way out, including a failed check that returns early, so later tests get test
    // mode and their folders back. It is declared after the temporary folders and so runs before
    // they are deleted.
    const auto put_back = qScopeGuard([&] {
        QStandardPaths::setTestModeEnabled(true);
        for (int i = 0; i < 3; ++i) {
            // qgetenv() gives a null array for a variable that was not set, and an empty one for a
            // variable set to nothing. Only the first is to be unset again.
            if (before[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], before[i]);
        }
    });
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(false);
    QCOMPARE(WindowState::file_path(), state.filePath("tessaline/window-state.ini"));

    // Without a state folder in the environment, the data folder is the next choice.
    qunsetenv("XDG_STATE_HOME");
    QCOMPARE(WindowState::file_path(), data.filePath("tessaline/window-state.ini"));
    {
        auto w = _open();
        w->show();
        QVERIFY(w->close());
    }
    QVERIFY(QFileInfo::exists(data.filePath("tessaline/window-state.ini")));
    QVERIFY(!QFileInfo::exists(Settings::settings_file_path()));
}

// The window state is all that is kept: the model and the language box
// start as on a first run.
void TestWindowState::nothing_else_is_remembered() {
    {
        auto w = _open();
        w->show();
        WindowAccess::lang_combo(*w)->setCurrentText(QStringLiteral("C++"));
        WindowAccess::set_model(*w, QStringLiteral("llama3.2:latest"));
        QVERIFY(w->close());
    }
    QSettings ini(WindowState::file_path(), QSettings::IniFormat);
    // Exact equality, so any further group or key that is ever saved fails this test until it is
    // added here on purpose.
    QCOMPARE(ini.childGroups(), QStringList{QStringLiteral("window")});
    ini.beginGroup(QStringLiteral("window"));
    QStringList keys = ini.childKeys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"geometry", "maximized", "splitter"}));

    auto w = _open();
    QCOMPARE(WindowAccess::lang_combo(*w)->currentText(), QStringLiteral("Auto-detect"));
    QCOMPARE(WindowAccess::current_model(*w), QString::fromLatin1(DEFAULT_MODEL));
}

// Written out instead of QTEST_MAIN, which would create the application before the screens could
// be configured. The temporary folder lives until the tests are over.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) || f.write(kScreens) < 0) return 2;
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    // The state file's folder is named after the application, and the path checks expect
    // tessaline/window-state.ini.
    QApplication::setApplicationName(QStringLiteral("tessaline"));  // as the program names itself
    TestWindowState test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_state.moc"
