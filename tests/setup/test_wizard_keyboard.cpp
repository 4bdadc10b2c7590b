#include "setup/setup_wizard.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

using A = WizardAccess;

// Enter as the user presses it: to the widget that has the focus, from where
// it travels up to the dialog when the widget has no use for it.
void press_enter(SetupWizard& w) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != &w) target = &w;
    QTest::keyClick(target, Qt::Key_Return);
}

}  // namespace

class TestWizardKeyboard : public WizardTestCase {
    Q_OBJECT

  public:
    TestWizardKeyboard() : WizardTestCase(15000) {}

  private:
    void show(SetupWizard& w) {
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    // The model page lays out its choices once the server's list is in.
    static void wait_for_models(SetupWizard& w) {
        QTRY_VERIFY(A::radios(w) && !A::radios(w)->buttons().isEmpty());
    }

    // Page 1 with the server answering and Next enabled.
    void to_ready_check(SetupWizard& w) {
        press_enter(w);
        QCOMPARE(A::page(w), 1);
        QTRY_VERIFY(A::next(w)->isEnabled());
    }

  private slots:

    // Enter walks the whole wizard forward, page by page, to the end.
    void enter_goes_forward_on_every_page() {
        _server.set_models({QStringLiteral("qwen2.5-coder:7b")});  // page 2 skips the download
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        QSignalSpy done(&w, &SetupWizard::setup_complete);
        show(w);
        QCOMPARE(A::page(w), 0);

        to_ready_check(w);
        press_enter(w);
        QCOMPARE(A::page(w), 2);
        wait_for_models(w);
        press_enter(w);
        QTRY_COMPARE(A::page(w), 4);
        press_enter(w);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("qwen2.5-coder:1.5b"));
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    // With the focus on Back, on a radio button or anywhere else, Enter takes
    // the model page forward to the download of the selected model.
    void enter_on_model_page_never_goes_back_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("model");
        QTest::newRow("back") << "back"
                              << "qwen2.5-coder:1.5b";
        QTest::newRow("next") << "next"
                              << "qwen2.5-coder:1.5b";
        QTest::newRow("third radio") << "radio"
                                     << "deepseek-coder:6.7b";
    }
    void enter_on_model_page_never_goes_back() {
        QFETCH(QString, focus);
        QFETCH(QString, model);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        show(w);
        to_ready_check(w);
        press_enter(w);
        QCOMPARE(A::page(w), 2);
        QVERIFY(A::back(w)->isVisible());
        wait_for_models(w);

        if (focus == QLatin1String("back")) {
            A::back(w)->setFocus();
        } else if (focus == QLatin1String("next")) {
            A::next(w)->setFocus();
        } else {
            QAbstractButton* radio = A::radios(w)->button(2);
            radio->setFocus();
            QTest::keyClick(radio, Qt::Key_Space);  // choose it, as from the keyboard
            QVERIFY(radio->isChecked());
        }
        press_enter(w);
        QTRY_COMPARE(A::page(w), 3);
        QCOMPARE(w.chosen_model, model);
    }

    // Where Next is disabled Enter does nothing, and Back still is not taken.
    void enter_with_next_disabled_stays() {
        _env.server_down();  // no server, no `ollama`: the check fails
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        show(w);
        press_enter(w);
        QCOMPARE(A::page(w), 1);
        QTRY_VERIFY(A::retry(w) && A::retry(w)->isVisible());
        QVERIFY(!A::next(w)->isEnabled());
        A::back(w)->setFocus();
        press_enter(w);
        QCOMPARE(A::page(w), 1);

        // The download page after a failed download: Back shown, Next disabled.
        _env.server_up();
        _server.set_reply("POST", "/api/pull",
                          FakeReply::json(400, R"({"error":"invalid model name"})"));
        A::show_page(w, 3);
        QTRY_VERIFY(A::back(w)->isVisible());
        A::back(w)->setFocus();
        press_enter(w);
        QCOMPARE(A::page(w), 3);
    }
};

QTEST_MAIN(TestWizardKeyboard)
#include "test_wizard_keyboard.moc"
