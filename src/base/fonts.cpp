/*
 * Builds fonts by family name; weight -1 leaves Qt its normal weight.
 */
#include "base/fonts.h"

QFont ui_font(int points, bool bold) {
    return QFont(QStringLiteral("Segoe UI"), points, bold ? QFont::Bold : -1);
}

QFont code_font(int points) {
    return QFont(QStringLiteral("Consolas"), points);
}
