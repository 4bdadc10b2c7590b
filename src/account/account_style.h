#pragma once

#include <QString>

namespace style {

// The sign-in dialog's text fields, its error line and its register link.
QString sign_in_field();
QString sign_in_error();
QString sign_in_link();

}  // namespace style
