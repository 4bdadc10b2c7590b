/*
 * Builds the wizard's style sheet strings by putting palette colours into templates. Nothing is
 * cached, so a result depends on the palette and the arguments alone. Some results are bare
 * declarations, which a caller may extend with more of them; the footer, card and field results
 * are whole rules with selectors, where a bare declaration added at the end would not parse.
 */
#include "setup/setup_style.h"

#include "base/palette.h"

namespace style {

using namespace palette;

QString wizard_footer() {
    return QStringLiteral(".QFrame { background:%1; border-top:1px solid %2; }")
        .arg(QLatin1String(MANTLE), QLatin1String(SURFACE0));
}

QString wizard_text(int pixels, const char* extra) {
    QString text =
        QStringLiteral("color:%1; font-size:%2px;").arg(QLatin1String(SUBTEXT0)).arg(pixels);
    // The space keeps the declarations apart, and extra must be complete in itself:
    // wizard_text(12, "line-height:1.6;") ends in "font-size:12px; line-height:1.6;".
    if (extra) text += QLatin1Char(' ') + QLatin1String(extra);
    return text;
}

QString wizard_detail() {
    return QStringLiteral("color:%1; font-size:12px; font-family:Consolas;")
        .arg(QLatin1String(OVERLAY));
}

QString wizard_installed_note() {
    // %1 stands twice, so the first colour fills both the text and the border.
    return QStringLiteral(
               "color:%1; font-size:12px; background:%2; border:1px solid %1; "
               "border-radius:6px; padding:6px 10px;")
        .arg(QLatin1String(GREEN), QLatin1String(GREEN_FILL));
}

// ".QFrame" takes the card alone: a plain QFrame selector would box and pad
// the labels in it, which are frames too, and clip their text.
QString wizard_card() {
    // Labels and radio buttons are transparent so that the card's own background shows behind
    // them.
    return QStringLiteral(
               ".QFrame { background:%1; border:1px solid %2; border-radius:10px; "
               "padding:2px; }.QFrame:hover { border-color:%3; }"
               "QLabel, QRadioButton { background:transparent; }")
        .arg(QLatin1String(CARD), QLatin1String(SURFACE0), QLatin1String(SURFACE1));
}

QString wizard_card_title(bool installed) {
    return QStringLiteral("color:%1;").arg(QLatin1String(installed ? GREEN : TEXT));
}

QString wizard_field() {
    return QStringLiteral(
               "QLineEdit { background:%1; color:%2; border:1px solid %3; border-radius:6px; "
               "padding:4px 8px; font-size:12px; }QLineEdit:focus { border-color:%4; }")
        .arg(QLatin1String(MANTLE), QLatin1String(TEXT), QLatin1String(SURFACE1),
             QLatin1String(BLUE));
}

QString wizard_percent() {
    return QStringLiteral("color:%1; font-size:12px; font-weight:600;").arg(QLatin1String(TEXT));
}

QString wizard_error() {
    return QStringLiteral("color:%1; font-size:12px;").arg(QLatin1String(RED));
}

QString model_details() {
    return QStringLiteral("color:%1; font-size:11px;").arg(QLatin1String(SUBTEXT0));
}

}  // namespace style
