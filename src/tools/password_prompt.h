#pragma once

#include <QString>

// The new password of an account, as the deployer gives it: typed twice on
// the terminal without echo, or one line of standard input when that is not
// a terminal. Surrounding white space is removed, as sign-in removes it from
// what the user types. The password is never written anywhere.
struct NewPassword {
    QString password;  // empty when `error` is set
    QString error;     // for the user: empty, unreadable, or the two did not match
};

NewPassword read_new_password();
