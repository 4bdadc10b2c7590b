#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Test programs run by hand, outside ctest, in a developer's environment: a
// home and XDG folders of their own, as a desktop session sets them. What
// they write lands under ~/.qttest, and the developer's folders stay empty.
class TestHandRun : public QObject {
    Q_OBJECT
  private slots:
    void writes_only_under_the_test_folders_data();
    void writes_only_under_the_test_folders();
};

void TestHandRun::writes_only_under_the_test_folders_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("written");  // what it writes, relative to the test home
    // The deployer's settings file, written and read back.
    QTest::newRow("settings") << QStringLiteral(TESS_SETTINGS_TEST)
                              << QStringList{QStringLiteral("environment_then_file_then_default")}
                              << QStringLiteral(".qttest/config/tessaline");
    // The window's place, kept when it closes and restored.
    QTest::newRow("window state") << QStringLiteral(TESS_WINDOW_STATE_TEST)
                                  << QStringList{QStringLiteral("geometry_and_splitter_come_back")}
                                  << QStringLiteral(".qttest/share/tessaline");
}

void TestHandRun::writes_only_under_the_test_folders() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is not built"));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString own = dir.filePath(QStringLiteral("developer"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(own));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), QDir(own).filePath(QString::fromLatin1(name)));

    QProcess test;
    test.setProcessEnvironment(env);
    test.setProcessChannelMode(QProcess::MergedChannels);
    test.start(program, arguments);
    QVERIFY2(test.waitForStarted(), qPrintable(test.errorString()));
    if (!test.waitForFinished(120000)) {
        test.kill();
        test.waitForFinished();
        QFAIL("the test program did not end");
    }
    const QByteArray output = test.readAll();
    QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0, output.constData());

    QStringList outside;
    QDirIterator it(own, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) outside << it.next();
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    // It did write, and where test mode puts it.
    QVERIFY2(QFileInfo(QDir(home).filePath(written)).isDir(), output.constData());
}

QTEST_GUILESS_MAIN(TestHandRun)
#include "test_hand_run.moc"
