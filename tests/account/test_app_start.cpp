#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program. A plugin loaded into it closes the sign-in window
// through the window system, as the window's close control does.
class TestAppStart : public QObject {
    Q_OBJECT
  private slots:
    void closing_the_sign_in_exits_with_0_and_no_main_window() {
        QVERIFY2(QFileInfo(TESS_APP_PATH).isExecutable(), "build the tessaline target first");
        QVERIFY2(QFileInfo::exists(TESS_PLUGIN_PATH "/generic/tess_close_login.so"),
                 "build the tess_close_login target first");
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", TESS_PLUGIN_PATH);
        env.insert("QT_QPA_GENERIC_PLUGINS", "tesscloselogin");
        // Were the gate to let the main window through, it would find no model server.
        env.insert("TESSALINE_CONNECTION_STRING", "mongodb://127.0.0.1:9/mydb");
        // The program is not in test mode: folders of its own, whoever runs the test.
        QTemporaryDir folders;
        QVERIFY(folders.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            env.insert(name, folders.filePath(QString::fromLatin1(name)));
        app.setProcessEnvironment(env);
        app.start(TESS_APP_PATH, {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        if (!app.waitForFinished(20000)) {
            app.kill();
            app.waitForFinished();
            QFAIL("the program did not end after its sign-in window was closed");
        }
        const QString seen = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(seen.contains("window: 🔓 Login - Tessaline AI"), qPrintable(seen));
        QVERIFY2(!seen.contains("Tessaline AI  —"), qPrintable(seen));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAppStart)
#include "test_app_start.moc"
