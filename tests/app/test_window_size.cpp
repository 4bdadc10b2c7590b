/*
 * Checks that the main window opens at its full size where the screen has room, and maximized
 * where it does not, with its frame and buttons on the screen. For each row the parent writes a
 * platform configuration, starts its own executable with only the report function selected, and
 * waits. The child shows the window and prints its rectangles as one tagged line of JSON on
 * standard output. The parent finds that line among the test output, parses it and compares it
 * with the screen it asked for.
 */
#include "app/main_window.h"
#include "refused_address.h"
#include "server/ollama_api.h"
#include "window_access.h"

#include "test_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// Its presence tells a process that it is the child; the value is not read, but it must not be
// empty.
const char* const kReportVar = "TESSALINE_WINDOW_REPORT";
const char* const kReportTag = "WINDOW_REPORT ";

QJsonArray rect_json(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}
// The reverse of rect_json(), with the same order of x, y, width, height. Missing numbers read as
// 0, so an incomplete report gives an empty rectangle rather than a crash.
QRect json_rect(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

// An offscreen screen of the given size, as the platform's configuration file.
QByteArray screen_config(const QSize& size) {
    // Equal logical and base DPI with a ratio of 1 mean no scaling, so the sizes in the table are
    // the sizes the window sees.
    const QJsonObject screen{{"name", "Screen"},
                             {"x", 0},
                             {"y", 0},
                             {"width", size.width()},
                             {"height", size.height()},
                             {"logicalDpi", 96},
                             {"logicalBaseDpi", 96},
                             {"dpr", 1}};
    // With frame margins on, the frame is larger than the window, so the check on the frame also
    // covers the title bar and the borders.
    const QJsonObject config{{"synchronousWindowSystemEvents", false},
                             {"windowFrameMargins", true},
                             {"screens", QJsonArray{screen}}};
    return QJsonDocument(config).toJson();
}

}  // namespace

// The screen of a test process is fixed when it starts, so each screen size
// runs the window in a child process of this test, which reports back.
class TestWindowSize : public QObject {
    Q_OBJECT
  private slots:
    void fits_the_screen_data();
    void fits_the_screen();
    void report();

  private:
    QTemporaryDir _tmp;
};

void TestWindowSize::fits_the_screen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("full_size");
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << true;
    QTest::newRow("1600 x 1000") << QSize(1600, 1000) << true;
    QTest::newRow("1366 x 768") << QSize(1366, 768) << false;
    QTest::newRow("1280 x 800") << QSize(1280, 800) << false;
    // Exactly as wide as the full window but 10 pixels lower than its 880, so the height alone has
    // to make it maximize.
    QTest::newRow("1380 x 870, a little short") << QSize(1380, 870) << false;
}

void TestWindowSize::fits_the_screen() {
    QFETCH(QSize, screen);
    QFETCH(bool, full_size);
    QVERIFY(_tmp.isValid());
    const QString config =
        _tmp.filePath(QStringLiteral("screen-%1x%2.json").arg(screen.width()).arg(screen.height()));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(screen_config(screen));
    // Closed before the child starts, so that the child reads the complete file.
    file.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QLatin1String(kReportVar), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Naming the function keeps the child from running fits_the_screen() and starting children of
    // its own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("report")});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // QtTest returns the number of failures, so 0 means the checks in report() held. A skipped
    // report also returns 0, which is why the tag is looked for next.
    QCOMPARE(child.exitCode(), 0);
    const qsizetype at = out.indexOf(QLatin1String(kReportTag));
    QVERIFY2(at >= 0, qPrintable(out));
    const QString line = out.mid(at + qstrlen(kReportTag)).section(QLatin1Char('\n'), 0, 0);
    const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();

    const QRect area = json_rect(r["area"]);
    const QRect frame = json_rect(r["frame"]);
    QCOMPARE(area.size(), screen);  // the offscreen screen has no panels
    if (full_size) {
        QCOMPARE(json_rect(r["window"]).size(), QSize(1380, 880));
        QVERIFY(!r["maximized"].toBool());
    } else {
        QVERIFY(r["maximized"].toBool());
    }
    QVERIFY2(area.contains(frame), qPrintable(line));
    // The right-hand buttons of the header and the toolbar are on the screen.
    QVERIFY2(json_rect(r["buttons"]).right() <= area.right(), qPrintable(line));
}

// The child's side: shows the window and prints where it and its buttons are.
void TestWindowSize::report() {
    if (qEnvironmentVariableIsEmpty(kReportVar)) QSKIP("runs in the child of fits_the_screen");
    const auto client = client_at(refused_base_url());
    MainWindow w({}, client.get());
    WindowAccess::quiet(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Starts as a null rectangle, which the union ignores, and grows to the bounds of all visible
    // buttons in screen coordinates.
    QRect buttons;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->isVisible()) buttons |= QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
    const QJsonObject r{{"area", rect_json(w.screen()->availableGeometry())},
                        {"frame", rect_json(w.frameGeometry())},
                        {"window", rect_json(w.geometry())},
                        {"maximized", bool(w.windowState() & Qt::WindowMaximized)},
                        {"buttons", rect_json(buttons)}};
    // The compact form has no line breaks, which lets the parent cut the report at the first
    // newline.
    std::printf("%s%s\n", kReportTag, QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QTEST_MAIN(TestWindowSize)
#include "test_window_size.moc"
