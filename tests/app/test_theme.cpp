/*
 * Shows the main window, the dialogs and the setup wizard, grabs them as images and reads single
 * pixels back to prove that the style sheets really paint what they promise. Other tests walk Qt's
 * accessibility interfaces and focus chain to check names and order. The pixel helpers all go
 * through pixel_at(), which turns a child's coordinates into image coordinates. A window has to be
 * exposed before it is grabbed, and where a fake server and a client are involved they are created
 * before the window that uses them and so outlive it.
 */
#include "account/login_dialog.h"
#include "app/app_style.h"
#include "app/main_window.h"
#include "app/model_dialog.h"
#include "base/palette.h"
#include "base/theme.h"
#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "setup/setup_wizard.h"
#include "test_client.h"
#include "window_access.h"
#include "wizard_access.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A palette colour as a pixel's name() gives it.
QString shade(const char* colour) {
    // name() writes lower-case hex, so a colour written #1E3A5F comes back as #1e3a5f. Comparing
    // the raw palette text with a pixel's name could fail on case alone.
    return QColor(QLatin1String(colour)).name();
}

// One piece of a streamed reply; `done` is set on the last piece.
QByteArray gen(const QByteArray& text, bool done = false) {
    return FakeReply::generate_line(text, done);
}

// `local` is in the child's logical coordinates, while a grabbed image has device pixels. With a
// ratio of 2, point (6, 19) in a child placed at (40, 10) is (46, 29) in the window and pixel (92,
// 58) in the image. `child` has to be `window` itself or lie inside it, as mapTo() requires.
QColor pixel_at(const QImage& shot, QWidget* window, QWidget* child, QPoint local) {
    const QPoint p = child->mapTo(window, local) * shot.devicePixelRatio();
    return shot.pixelColor(p);
}

// The colours (as "#rrggbb") found in a rectangle of `child`, in its own coordinates.
QSet<QString> colours_in(const QImage& shot, QWidget* window, QWidget* child, const QRect& area) {
    QSet<QString> found;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. A
    // rectangle of height 1 is read as exactly one row.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            found.insert(pixel_at(shot, window, child, {x, y}).name());
    return found;
}

// The longest horizontal run of `colour` in a rectangle of `child`. A box
// edge is a long run; the odd anti-aliased text pixel of that colour is not.
int longest_run(const QImage& shot, QWidget* window, QWidget* child, const QRect& area,
                const QColor& colour) {
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Starts again on each row, so that runs at the end of one row and the start of the next
        // are not joined.
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            // A pixel of another colour sets the run back to 0: two matches, a miss and three
            // matches give a longest run of 3.
            run = pixel_at(shot, window, child, {x, y}) == colour ? run + 1 : 0;
            longest = qMax(longest, run);
        }
    }
    return longest;
}

// A pixel that is clearly text, not the flat background around it.
bool is_ink(const QColor& c, const QColor& background) {
    // Adds up the differences of the three channels. #6C7086 on #313244 gives 59 + 62 + 66 = 187
    // and counts as ink; #45475A on the same background gives 20 + 21 + 22 = 63 and does not.
    return qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
               qAbs(c.blue() - background.blue()) >
           90;
}

// The visible controls of `top` that a screen reader would have no name for.
QStringList unnamed_controls(QWidget* top) {
    QStringList missing;
    for (QWidget* c : top->findChildren<QWidget*>()) {
        // Takes what Tab can land on. A widget with a focus proxy passes its focus to another
        // widget, and one on a hidden page is not visible, so both are left out. The test on the
        // TabFocus bit also accepts StrongFocus and WheelFocus, which contain it.
        if (!c->isVisible() || c->focusProxy() || !(c->focusPolicy() & Qt::TabFocus)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        // A name of spaces alone counts as missing. The class name is collected so that a failing
        // test can say what kind of control it was.
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            missing << QString::fromLatin1(c->metaObject()->className());
    }
    return missing;
}

// A shown, painted main window with a server that answers without models.
struct ShownWindow {
    // The order of these members matters: they are destroyed from last to first, so the window
    // goes before the client it points to, and the client before the server.
    FakeOllamaServer server;
    std::unique_ptr<ModelServerClient> client;
    std::unique_ptr<MainWindow> w;
    QImage shot;
    // Reports failure by its result, since QVERIFY returns without a value and can't be used in a
    // bool function. Callers wrap the call in QVERIFY and may use `w` and `shot` only after it
    // returned true. The image is taken once, so later changes to the window don't show in it.
    bool start() {
        if (!server.listen()) return false;
        server.set_models({});
        client = client_at(server.base_url());
        w = std::make_unique<MainWindow>(QVariantMap{}, client.get());
        WindowAccess::quiet(*w);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) return false;
        shot = w->grab().toImage();
        return true;
    }
};

}  // namespace

// Each slot builds the widgets it looks at, so the slots don't rely on one another's results or
// order.
class TestTheme : public QObject {
    Q_OBJECT
  private slots:
    void main_sheet_is_in_force();
    void dialog_sheet_styles_primary_button();
    void divider_is_one_quiet_line();
    void splitter_handle_between_panels();
    void disabled_primary_looks_disabled();
    void model_card_labels_show_whole();
    void accessible_names_and_order();
    void tab_follows_the_screen();
    void every_dialog_control_has_a_name();
    void screenshot_after_a_run();
};

void TestTheme::main_sheet_is_in_force() {
    FakeOllamaServer server;  // running, no models: the action buttons stay disabled
    QVERIFY(server.listen());
    server.set_models({});
    ModelServerEndpoint e;
    e.base = server.base_url();
    ModelServerClient client(e);
    MainWindow w({}, &client);
    WindowAccess::quiet(w);
    // Equal text shows only that the sheet was set; the pixels below show that it is also what
    // gets painted.
    QCOMPARE(w.styleSheet(), QString::fromUtf8(MAIN_STYLE));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!WindowAccess::btn_explain(w)->isEnabled());

    const QImage shot = w.grab().toImage();
    QCOMPARE(pixel_at(shot, &w, w.centralWidget(), {4, 4}).name(), shade(palette::BASE));
    // Half the height, at a small x, samples the button's fill away from its corners and its edge.
    const int mid = WindowAccess::btn_explain(w)->height() / 2;
    QCOMPARE(pixel_at(shot, &w, WindowAccess::btn_explain(w), {6, mid}).name(),
             QStringLiteral("#1a2535"));
    QCOMPARE(pixel_at(shot, &w, WindowAccess::btn_fix(w), {6, mid}).name(),
             QStringLiteral("#1e2a1c"));
    auto* divider = w.findChild<QFrame*>(QStringLiteral("divider"));
    QVERIFY(divider);
    // max-height bounds the content box; the frame's own line adds to it.
    QVERIFY(divider->contentsRect().height() <= 1);
    QCOMPARE(pixel_at(shot, &w, divider, {divider->width() / 2, 0}).name(),
             shade(palette::SURFACE0));
    // The editor's sunken background.
    QCOMPARE(pixel_at(shot, &w, WindowAccess::code_editor(w),
                      {WindowAccess::code_editor(w)->width() / 2, 40})
                 .name(),
             shade(palette::MANTLE));
}

void TestTheme::dialog_sheet_styles_primary_button() {
    QDialog dialog;
    dialog.setStyleSheet(QString::fromUtf8(WIZARD_STYLE));
    auto* layout = new QVBoxLayout(&dialog);
    auto* primary = new QPushButton(QStringLiteral("Next  ▶"), &dialog);
    // The object name is the one thing here that can mark this button as primary for a rule in the
    // dialog's sheet.
    primary->setObjectName(QStringLiteral("btn_primary"));
    primary->setFixedSize(160, 38);
    layout->addWidget(primary);
    dialog.resize(240, 120);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    // Row 19 is the middle of the fixed height of 38. The layout's margin keeps the dialog's own
    // point (2, 2) free of the button.
    QCOMPARE(pixel_at(shot, &dialog, primary, {6, 19}).name(), shade(palette::BLUE_FILL));
    QCOMPARE(pixel_at(shot, &dialog, &dialog, {2, 2}).name(), shade(palette::BASE));
}

// Every row of the divider, and the rows around it: one line of #313244.
void TestTheme::divider_is_one_quiet_line() {
    ShownWindow s;
    QVERIFY(s.start());
    auto* divider = s.w->findChild<QFrame*>(QStringLiteral("divider"));
    QVERIFY(divider);
    QCOMPARE(divider->frameShape(), QFrame::HLine);
    QCOMPARE(divider->height(), 1);
    // One row high. Moved by -1 or +1 it covers the row just above or below the divider, which
    // pixel_at() can still read because it maps to the window. Comparing with a set of one colour
    // demands that the whole row has it.
    const QRect across(0, 0, divider->width(), 1);
    QCOMPARE(colours_in(s.shot, s.w.get(), divider, across),
             QSet<QString>{shade(palette::SURFACE0)});
    QCOMPARE(colours_in(s.shot, s.w.get(), divider, across.translated(0, -1)),
             QSet<QString>{shade(palette::BASE)});
    QCOMPARE(colours_in(s.shot, s.w.get(), divider, across.translated(0, 1)),
             QSet<QString>{shade(palette::BASE)});
}

// The columns between the two panels are the 3 px handle, top to bottom.
void TestTheme::splitter_handle_between_panels() {
    ShownWindow s;
    QVERIFY(s.start());
    QWidget* source = WindowAccess::code_editor(*s.w)->parentWidget();
    QWidget* analysis = WindowAccess::output_view(*s.w)->parentWidget();
    auto* splitter = qobject_cast<QSplitter*>(source->parentWidget());
    QVERIFY(splitter);
    // right() is the panel's last column, so the gap starts one further on. A panel at x 0 and 400
    // wide has right() 399; the gap is then columns 400 to 402 and the analysis panel has to start
    // at 403.
    const int gap_left = source->geometry().right() + 1;
    QCOMPARE(analysis->geometry().left() - gap_left, 3);
    const QRect gap(gap_left, source->y(), 3, source->height());
    QCOMPARE(colours_in(s.shot, s.w.get(), splitter, gap), QSet<QString>{shade(palette::SURFACE0)});
}

// Disabled, the primary button takes the colours of every disabled button:
// base background, #585B70 text, #313244 border.
void TestTheme::disabled_primary_looks_disabled() {
    QDialog dialog;
    dialog.setStyleSheet(QString::fromUtf8(WIZARD_STYLE));
    auto* layout = new QVBoxLayout(&dialog);
    QPushButton* buttons[2];
    // Two buttons alike but for the enabled state: the first shows that the sheet does colour a
    // primary button, so the second can't pass merely because no rule applied.
    for (QPushButton*& b : buttons) {
        b = new QPushButton(QStringLiteral("Login"), &dialog);
        b->setObjectName(QStringLiteral("btn_primary"));
        b->setFixedSize(160, 36);
        layout->addWidget(b);
    }
    buttons[1]->setEnabled(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();

    struct Look {
        const char* background;
        const char* border;
        const char* text;
    };
    // Same order as `buttons`: the enabled look first, then the disabled one.
    const Look looks[2] = {{palette::BLUE_FILL, palette::BLUE, palette::BLUE},
                           {palette::BASE, palette::SURFACE0, palette::SURFACE2}};
    for (int i = 0; i < 2; ++i) {
        QPushButton* b = buttons[i];
        const int mid = b->height() / 2;
        QCOMPARE(pixel_at(shot, &dialog, b, {4, mid}).name(), shade(looks[i].background));
        QCOMPARE(pixel_at(shot, &dialog, b, {0, mid}).name(), shade(looks[i].border));
        // Trims 3 pixels from each side, leaving 154 by 30 of the 160 by 36 button. The enabled
        // button's border and text share one colour, so without the trim the border alone would
        // pass for text.
        const QSet<QString> inside = colours_in(shot, &dialog, b, b->rect().adjusted(3, 3, -3, -3));
        QVERIFY2(inside.contains(shade(looks[i].text)), looks[i].text);
        // 1 - i picks the other button's look, so neither button may show the other's text colour.
        QVERIFY(!inside.contains(shade(looks[1 - i].text)));
    }

    // The wizard's Next while the server check runs.
    FakeOllamaServer server;
    QVERIFY(server.listen());
    const auto client = client_at(server.base_url());
    SetupWizard wizard(client.get());
    WizardAccess::show_page(wizard, 1);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QPushButton* next = WizardAccess::next(wizard);
    // Makes sure of the state first, as the base background is expected from a disabled button.
    QVERIFY(!next->isEnabled());
    const QImage wizard_shot = wizard.grab().toImage();
    QCOMPARE(pixel_at(wizard_shot, &wizard, next, {4, next->height() / 2}).name(),
             shade(palette::BASE));
}

// Each catalogue card is one bordered box; its labels sit on the card's colour,
// unboxed, with their glyphs whole down to the descenders.
void TestTheme::model_card_labels_show_whole() {
    FakeOllamaServer server;
    QVERIFY(server.listen());
    server.set_models({});
    const auto client = client_at(server.base_url());
    SetupWizard wizard(client.get());
    WizardAccess::show_page(wizard, 2);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    const QColor card_colour(QLatin1String(palette::CARD));

    // The cards are laid out once the server's list is in.
    QList<QFrame*> cards;
    // The lambda runs again on each try while events are handled, so the list is cleared every
    // time; otherwise frames found earlier would be counted twice.
    QTRY_VERIFY([&] {
        cards.clear();
        // QLabel, QSplitter and scroll areas derive from QFrame too, so findChildren() returns
        // them as well. Comparing the meta-object keeps plain frames, and asking for a label
        // inside drops frames that are only lines.
        for (QFrame* f : wizard.findChildren<QFrame*>())
            if (f->metaObject() == &QFrame::staticMetaObject && f->isVisible() &&
                f->findChild<QLabel*>())
                cards << f;
        return cards.size() == 4;
    }());
    const QImage shot = wizard.grab().toImage();
    for (QFrame* card : cards) {
        QCOMPARE(pixel_at(shot, &wizard, card, {card->width() / 2, 0}).name(),
                 shade(palette::SURFACE0));
        const QList<QLabel*> labels = card->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 2);
        for (QLabel* label : labels) {
            // Also the message of the checks below, so that a failure names the label.
            const QString what = label->text();
            const QRect in_card = label->geometry();
            QVERIFY2(card->contentsRect().contains(in_card), qPrintable(what));
            // The label's rows, across the card inside its border.
            const QRect rows(2, in_card.top(), card->width() - 4, in_card.height());
            // A box drawn round the label would show as a run about as wide as the label, while
            // glyph pixels of that colour make short runs, so up to 3 are allowed. The rows leave
            // out 2 pixels at each side, where the card's own border runs.
            QVERIFY2(longest_run(shot, &wizard, card, rows, QColor(0x31, 0x32, 0x44)) <= 3,
                     qPrintable(what));
            // The label's corner has the card's colour, so the label paints no background of its
            // own there.
            QCOMPARE(pixel_at(shot, &wizard, label, {0, 0}), card_colour);

            const QFontMetrics fm = label->fontMetrics();
            // Where the text falls inside the label with its alignment; the baseline is measured
            // from the top of this rectangle.
            const QRect text =
                fm.boundingRect(label->contentsRect(), int(label->alignment()), what);
            QVERIFY2(label->contentsRect().height() >= fm.height(), qPrintable(what));
            // With a text top of 4, an ascent of 12 and a descent of 3, the baseline is 16 and
            // rows 16 to 18 are searched.
            const int baseline = text.top() + fm.ascent();
            bool descender = false;
            // Glyphs sit on the row above the baseline; only descenders reach below.
            for (int y = baseline; y < baseline + fm.descent() && !descender; ++y)
                for (int x = text.left(); x <= text.right() && !descender; ++x)
                    descender = is_ink(pixel_at(shot, &wizard, label, {x, y}), card_colour);
            // A label cut off at the bottom has no ink in those rows. The check needs a letter
            // such as g or p in each label's text; a text without one fails here too.
            QVERIFY2(descender, qPrintable(what));
        }
    }
}

// Screen readers get a name for every control, and meet the panels in the
// order the screen shows them.
void TestTheme::accessible_names_and_order() {
    ShownWindow s;
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    QCOMPARE(WindowAccess::code_editor(w)->accessibleName(), QStringLiteral("Source code"));
    QCOMPARE(WindowAccess::output_view(w)->accessibleName(), QStringLiteral("AI analysis"));
    for (QWidget* control : w.findChildren<QWidget*>()) {
        // Progress bars are included although Tab may not reach them, since a screen reader still
        // reads them out.
        if (!control->isVisible() ||
            (!(control->focusPolicy() & Qt::TabFocus) && !qobject_cast<QProgressBar*>(control)))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QVERIFY2(!a->text(QAccessible::Name).trimmed().isEmpty(),
                 control->metaObject()->className());
    }

    QWidget* source = WindowAccess::code_editor(w)->parentWidget();
    QWidget* analysis = WindowAccess::output_view(w)->parentWidget();
    QAccessibleInterface* split = QAccessible::queryAccessibleInterface(source->parentWidget());
    QVERIFY(split);
    // -1 means not found. Both have to be found before the order is compared: with the source
    // panel missing, -1 < 0 would pass.
    int source_at = -1;
    int analysis_at = -1;
    for (int i = 0; i < split->childCount(); ++i) {
        QObject* o = split->child(i)->object();
        if (o == source) source_at = i;
        if (o == analysis) analysis_at = i;
    }
    QVERIFY(source_at >= 0 && analysis_at >= 0);
    QVERIFY(source_at < analysis_at);
}

// The dialogs too, on every page of the wizard.
void TestTheme::every_dialog_control_has_a_name() {
    FakeOllamaServer server;
    QVERIFY(server.listen());
    server.set_models({QStringLiteral("llama3.2:latest")});
    const auto client = client_at(server.base_url());

    LoginDialog login;
    // show() returns at once, so the test can go on to inspect the dialog; exec() would wait for
    // it to be closed.
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QVERIFY2(unnamed_controls(&login).isEmpty(),
             qPrintable(unnamed_controls(&login).join(QStringLiteral(", "))));

    ModelDialog models(QStringLiteral("llama3.2:latest"), client.get());
    models.show();
    QVERIFY(QTest::qWaitForWindowExposed(&models));
    QVERIFY2(unnamed_controls(&models).isEmpty(),
             qPrintable(unnamed_controls(&models).join(QStringLiteral(", "))));

    SetupWizard wizard(client.get());
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    // unnamed_controls() skips what is not visible, so each page has to be brought up in turn to
    // be checked.
    for (int page = 0; page <= 4; ++page) {
        WizardAccess::show_page(wizard, page);
        QCoreApplication::sendPostedEvents();  // the page's widgets show with the next pass
        QCoreApplication::processEvents();
        QVERIFY2(unnamed_controls(&wizard).isEmpty(),
                 qPrintable(QStringLiteral("page %1: ").arg(page) +
                            unnamed_controls(&wizard).join(QStringLiteral(", "))));
    }
}

// Tab goes left to right along the header and the toolbar, then through the
// source panel and then the analysis panel, and back to the start.
void TestTheme::tab_follows_the_screen() {
    FakeOllamaServer server;
    QVERIFY(server.listen());
    server.set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    const auto client = client_at(server.base_url());
    MainWindow w({}, client.get());
    WindowAccess::quiet(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    WindowAccess::code_editor(w)->setPlainText(QStringLiteral("print(1)"));
    // The walk below leaves out disabled widgets, so the action buttons have to be enabled before
    // it starts.
    QTRY_VERIFY(WindowAccess::btn_explain(w)->isEnabled());

    // Matches the whole text, which keeps "💾  Save" apart from "💾  Save File". The cast gives both
    // return statements the same type, as the lambda's deduced result needs.
    const auto button = [&w](const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return static_cast<QPushButton*>(nullptr);
    };
    const QList<QWidget*> expected = {
        button(QStringLiteral("⚙️  Model")),
        button(QStringLiteral("📥  Download Models")),
        button(QStringLiteral("📂  Open File")),
        WindowAccess::lang_combo(w),
        button(QStringLiteral("🗑  Clear")),
        button(QStringLiteral("💾  Save File")),
        WindowAccess::code_editor(w),
        WindowAccess::btn_explain(w),
        WindowAccess::btn_fix(w),
        WindowAccess::btn_review(w),
        WindowAccess::output_view(w),
        button(QStringLiteral("📋  Copy")),
        button(QStringLiteral("💾  Save")),
    };
    // A button whose text has changed is reported here, before the walk starts from the list's
    // first entry.
    QVERIFY(!expected.contains(nullptr));
    // The chain that Tab follows, as QWidget::focusNextPrevChild walks it.
    QList<QWidget*> seen{expected.first()};
    // The chain is a ring, so the walk ends when it is back at its first widget, which is already
    // in `seen`.
    for (QWidget* x = expected.first()->nextInFocusChain(); x != expected.first();
         x = x->nextInFocusChain()) {
        // The chain also holds labels, containers and hidden widgets. What passes this filter is
        // what Tab would stop at.
        if (x->isVisible() && x->isEnabled() && (x->focusPolicy() & Qt::TabFocus) &&
            !x->focusProxy())
            seen << x;
    }
    QCOMPARE(seen, expected);
}

// Saves the window's picture after a run when TESSALINE_SCREENSHOT names a file.
void TestTheme::screenshot_after_a_run() {
    const QString out = qEnvironmentVariable("TESSALINE_SCREENSHOT");
    // An unset variable and an empty one both read as empty; the test is then reported as skipped,
    // not failed.
    if (out.isEmpty()) QSKIP("set TESSALINE_SCREENSHOT=<file.png> to save a screenshot");

    FakeOllamaServer server;
    QVERIFY(server.listen());
    server.set_models({QStringLiteral("qwen2.5-coder:1.5b"), QStringLiteral("llama3.2:3b")});
    ModelServerEndpoint e;
    e.base = server.base_url();
    ModelServerClient client(e);
    // Set before the click, so the run finds this reply: three pieces, the last marked as done.
    server.set_reply(
        "POST", "/api/generate",
        FakeReply::ndjson(
            {gen("**Bugs found**\n\n1. `average` divides by zero on an empty list.\n\n"),
             gen("**Corrected code**\n\n```python\ndef average(values):\n    if not values:\n"
                 "        return 0.0\n    return sum(values) / len(values)\n```\n\n"),
             gen("**Changes**\n\n- Return 0.0 for an empty list instead of raising.", true)}));

    MainWindow w(QVariantMap{{"firstName", "Ada"}}, &client);
    WindowAccess::quiet(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowAccess::code_editor(w)->setPlainText(
        QStringLiteral("# Mean of a list of numbers\n@cache\ndef average(values):\n"
                       "    total = 0\n    for v in values:\n        total += v\n"
                       "    return total / len(values)\n\nprint(average([1, 2, 3.5]))\n"));
    // A click on a disabled button would start nothing, and the wait for the badge below would run
    // out.
    QTRY_VERIFY(WindowAccess::btn_fix(w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_fix(w), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(WindowAccess::status_badge(w)->text(), QStringLiteral("✅  Fix"),
                              10000);
    // Keeps handling events for a moment, so that layout and painting still pending get into the
    // picture.
    QTest::qWait(200);
    // The format follows from the file name's suffix. save() returns false for a path it can't
    // write or a suffix it doesn't know, and the test fails.
    QVERIFY(w.grab().save(out));
}

// Supplies main() with a QApplication. The class with Q_OBJECT is declared in a .cpp, so its
// generated moc code is included after it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
