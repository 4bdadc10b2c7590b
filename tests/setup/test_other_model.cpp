// "Other model…" on the choice page: any name the server's rules allow is
// pulled like a catalogue model; a bad one is refused before anything is sent.
#include "fake_model_store.h"
#include "setup/setup_wizard.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

using A = WizardAccess;

}  // namespace

class TestOtherModel : public WizardTestCase {
    Q_OBJECT

    std::unique_ptr<FakeModelStore> _store;

    // Types `name` into the field on the choice page and presses Next.
    void choose_other(SetupWizard& w, const QString& name) {
        w.show();
        A::show_page(w, 2);
        QTRY_VERIFY(A::other_model(w));
        QTest::keyClicks(A::other_model(w), name);
        if (name.isEmpty()) A::radios(w)->button(4)->click();
        QCOMPARE(A::radios(w)->checkedId(), 4);
        QTest::mouseClick(A::next(w), Qt::LeftButton);
    }

  private slots:
    void init() {
        _env.reset();
        _store = std::make_unique<FakeModelStore>(_server);
        _store->install("qwen2.5-coder:1.5b", 986061892);
        _store->install("mistral:7b", 4113301090);
        _store->publish(
            "qwen2.5-coder:7b",
            {{"60e05f2100071479f596b964f89f510f057ce397ea22f2833a0cfe029bfc2463", 4096}}, 1024, 10);
    }
    void cleanup() { _store.reset(); }

    void bad_name_is_refused_on_the_page_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Type the name of a model, for example qwen2.5-coder:7b.";
        QTest::newRow("space") << "llama 3"
                               << "A model name has no spaces.";
        QTest::newRow("empty tag") << "llama3:"
                                   << "A model name cannot end with “:”.";
        QTest::newRow("markup") << "<b>x"
                                << "A model name cannot start with “<”.";
        QTest::newRow("a path") << "../etc/passwd"
                                << "A model name cannot start with “..”.";
    }

    void bad_name_is_refused_on_the_page() {
        QFETCH(QString, name);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        choose_other(w, name);
        QTRY_VERIFY(A::other_error(w)->isVisible());
        QTEST(A::other_error(w)->text(), "message");
        QCOMPARE(A::other_error(w)->textFormat(), Qt::PlainText);
        QCOMPARE(A::page(w), 2);
        QCOMPARE(w.chosen_model, QStringLiteral("qwen2.5-coder:1.5b"));
        QCOMPARE(_server.request_count("/api/pull"), 0);
        // Typing again takes the message away.
        QTest::keyClicks(A::other_model(w), "x");
        QVERIFY(!A::other_error(w)->isVisible());
    }

    // An unknown name goes to the server, which ends it with its error.
    void unknown_name_ends_with_the_servers_error() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        choose_other(w, "  nosuch:1b ");
        QTRY_COMPARE(A::page(w), 3);
        QCOMPARE(w.chosen_model, QStringLiteral("nosuch:1b"));
        QTRY_COMPARE_WITH_TIMEOUT(A::dl_status(w)->text(),
                                  QString("❌  Error: pull model manifest: file does not exist"),
                                  10000);
        QCOMPARE(_server.requests().last().body,
                 QByteArray(R"({"name":"nosuch:1b","stream":true})"));
    }

    // The very name installed: nothing to download.
    void installed_name_skips_the_download() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        QSignalSpy complete(&w, &SetupWizard::setup_complete);
        choose_other(w, "mistral:7b");
        QTRY_COMPARE(A::page(w), 4);
        QTest::mouseClick(A::next(w), Qt::LeftButton);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete[0][0].toString(), QStringLiteral("mistral:7b"));
        QCOMPARE(_server.request_count("/api/pull"), 0);
    }

    // Another tag of an installed family is another model: it is pulled.
    void other_tag_of_an_installed_family_is_pulled() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        choose_other(w, "qwen2.5-coder:7b");
        QTRY_COMPARE(A::page(w), 3);
        // Not in the catalogue: the size is unknown until the server tells it.
        QCOMPARE(A::dl_size(w)->text(), QString("Size: ?  —  speed depends on your connection."));
        QTRY_COMPARE(A::dl_size(w)->text(),
                     QString("Size: 4 kB  —  speed depends on your connection."));
        QTRY_COMPARE_WITH_TIMEOUT(A::page(w), 4, 20000);
        QVERIFY(_store->installed().contains("qwen2.5-coder:7b"));
        QCOMPARE(_server.request_count("/api/pull"), 1);
    }
};

QTEST_MAIN(TestOtherModel)
#include "test_other_model.moc"
