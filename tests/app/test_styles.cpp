/*
 * Compares each style string the window's widgets use with its full expected text.
 * exact_text_data() fills a table in which a row holds the string a style function returns and the
 * literal it has to equal, and Qt Test then runs exact_text() once per row. Two lambdas write the
 * shared shape of the badge styles, so those rows give just three colours, while the other rows
 * spell out the whole string.
 */
#include "app/app_style.h"
#include "base/theme.h"

#include <QTest>

// The styles the main window's own widgets set, composed from the palette:
// each must come out exactly as the window has always set it.
class TestStyles : public QObject {
    Q_OBJECT
  private slots:
    void exact_text_data();
    void exact_text();
};

void TestStyles::exact_text_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("expected");
    // Fills %1, %2 and %3 in one pass, in the order fill, text, edge. The waiting row gives
    // "background:#313244; color:#6C7086; border:1px solid #45475A;" and then the fixed radius,
    // padding and font size.
    const auto run = [](const char* fill, const char* text, const char* edge) {
        return QStringLiteral(
                   "background:%1; color:%2; border:1px solid %3; border-radius:12px; "
                   "padding:2px 10px; font-size:11px;")
            .arg(QLatin1String(fill), QLatin1String(text), QLatin1String(edge));
    };
    // Differs from run in the radius (6px), the vertical padding (4px) and the font size (12px).
    const auto server = [](const char* fill, const char* text, const char* edge) {
        return QStringLiteral(
                   "background:%1; color:%2; border:1px solid %3; border-radius:6px; "
                   "padding:4px 10px; font-size:12px;")
            .arg(QLatin1String(fill), QLatin1String(text), QLatin1String(edge));
    };
    QTest::newRow("run waiting") << style::run_badge_waiting()
                                 << run("#313244", "#6C7086", "#45475A");
    QTest::newRow("run running") << style::run_badge_running()
                                 << run("#1E3A5F", "#89B4FA", "#89B4FA");
    QTest::newRow("run finished") << style::run_badge_finished()
                                  << run("#1E3A28", "#A6E3A1", "#A6E3A1");
    QTest::newRow("run failed") << style::run_badge_failed()
                                << run("#3A1E1E", "#F38BA8", "#F38BA8");
    QTest::newRow("run stopped") << style::run_badge_stopped()
                                 << run("#313244", "#A6ADC8", "#45475A");
    QTest::newRow("server unknown")
        << style::server_badge_unknown() << server("#313244", "#6C7086", "#45475A");
    QTest::newRow("server running")
        << style::server_badge_running() << server("#1E3A28", "#A6E3A1", "#A6E3A1");
    QTest::newRow("server offline")
        << style::server_badge_offline() << server("#3A1E1E", "#F38BA8", "#F38BA8");
    QTest::newRow("model badge") << style::model_badge() << server("#1E3A5F", "#89B4FA", "#89B4FA");
    QTest::newRow("account button")
        << style::account_button()
        << "background-color: #1E3A5F; border-color: #89B4FA; color: #89B4FA;";
    QTest::newRow("apply button")
        << style::apply_button()
        << "background-color:#1B3A28; color:#A6E3A1; border:1px solid #A6E3A1; border-radius:8px; "
           "font-size:13px; font-weight:600;";
    QTest::newRow("small button") << style::small_button() << "font-size:11px; padding:2px 10px;";
    QTest::newRow("panel title") << style::panel_title()
                                 << "font-size:13px; font-weight:600; color:#BAC2DE;";
    // The argument is the font size in pixels: 12 and 11 change that number and nothing else.
    QTest::newRow("tag line") << style::quiet_label(12) << "color:#6C7086; font-size:12px;";
    QTest::newRow("line count") << style::quiet_label(11) << "color:#6C7086; font-size:11px;";
    QTest::newRow("file label") << style::file_label()
                                << "color:#A6ADC8; font-size:12px; font-family:Consolas,monospace;";
}

void TestStyles::exact_text() {
    QFETCH(QString, style);
    // QTEST fetches the row's "expected" column itself. The comparison is exact, so a changed
    // space or the case of a hex digit fails the row.
    QTEST(style, "expected");
}

QTEST_MAIN(TestStyles)
#include "test_styles.moc"
