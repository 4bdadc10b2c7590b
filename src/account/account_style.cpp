/*
 * Fills palette colours into fixed Qt style sheet templates and returns each finished text for the
 * caller to set on a widget.
 */
#include "account/account_style.h"

#include "base/palette.h"

namespace style {

using namespace palette;

// The placeholders are filled in order: background, text, border.
QString sign_in_field() {
    return QStringLiteral(
               "background:%1; color:%2; border:1px solid %3; border-radius:6px; padding:8px;")
        .arg(QLatin1String(MANTLE), QLatin1String(TEXT), QLatin1String(SURFACE1));
}

QString sign_in_error() {
    return QStringLiteral("color: %1; font-size: 11px;").arg(QLatin1String(RED));
}

QString sign_in_link() {
    return QStringLiteral(
               "background:none; border:none; color:%1; text-decoration: underline; "
               "font-size:11px; padding:2px;")
        .arg(QLatin1String(BLUE));
}

}  // namespace style
