// tessaline-accounts: adds, changes, removes and lists the accounts that sign
// in to Tessaline AI, in the store the CONNECTION_STRING setting names.

#include "account/account_driver_scope.h"
#include "account/account_lookup.h"
#include "account/account_store.h"
#include "account/password_check.h"
#include "password_prompt.h"
#include "terminal_text.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

enum ExitCode { kOk = 0, kUserError = 1, kUnreachable = 2 };

const char* const kUsage =
    "Usage: tessaline-accounts COMMAND [ARGUMENTS]\n"
    "Manages the accounts that sign in to Tessaline AI, in the account store named by\n"
    "CONNECTION_STRING (the environment variable TESSALINE_CONNECTION_STRING, or the\n"
    "[deployment] section of tessaline.ini).\n"
    "\n"
    "Commands:\n"
    "  add EMAIL FIRSTNAME [LASTNAME]  add an account; asks for its password\n"
    "  passwd EMAIL                    give an account a new password\n"
    "  remove EMAIL                    remove an account\n"
    "  list                            show each account's address and first name\n"
    "\n"
    "The password is read twice from the terminal without echo, or once from\n"
    "standard input when that is not a terminal. Addresses match as at sign-in:\n"
    "whole, ignoring letter case.\n"
    "\n"
    "Exit status: 0 done; 1 a user error (unknown address, existing account, bad\n"
    "arguments) or another failure; 2 the account store cannot be reached.\n";

// Everything the tool writes about accounts can hold the store's or the
// deployer's characters: each line goes out escaped, so it stays one line.
void say(const QString& text) {
    std::fputs(qPrintable(printable(text) + QLatin1Char('\n')), stdout);
}

int fail(const QString& text, int code = kUserError) {
    std::fputs(
        qPrintable(QStringLiteral("tessaline-accounts: ") + printable(text) + QLatin1Char('\n')),
        stderr);
    return code;
}

int usage_error(const QString& text) {
    fail(text);
    std::fputs(kUsage, stderr);
    return kUserError;
}

// Sign-in has one text for a store it cannot reach; the deployer at the
// command line is told which failure it was and what to do about it.
QString unreachable_message(StoreUnreachable cause, const QString& otherwise) {
    switch (cause) {
        case StoreUnreachable::RefusedHere:
            return QStringLiteral(
                "The account store on this machine refused the connection: it is not running, "
                "or not on the port that CONNECTION_STRING names. Start it and try again.");
        case StoreUnreachable::Refused:
            return QStringLiteral(
                "The account store refused the connection: nothing accepts connections at the "
                "host and port that CONNECTION_STRING names. Check them, and that the store is "
                "running.");
        case StoreUnreachable::NoAnswer:
            return QStringLiteral(
                "The account store did not answer in time. Check the network, and that the store "
                "lets this machine in (its IP access list).");
        case StoreUnreachable::Other:
            break;
    }
    return otherwise;
}

int store_failure(AccountStore::Outcome outcome, StoreUnreachable cause, const QString& message) {
    if (outcome == AccountStore::Outcome::Unreachable)
        return fail(unreachable_message(cause, message), kUnreachable);
    return fail(message);
}

// Looks the address up exactly as sign-in does. Returns kOk when it was found
// or not found, as `found` tells; an exit code otherwise.
int look_up(const QString& email, bool* found) {
    const AccountLookup::Result r = AccountLookup::find_by_email(email);
    switch (r.outcome) {
        case AccountLookup::Outcome::Found:
            *found = true;
            return kOk;
        case AccountLookup::Outcome::NotFound:
            *found = false;
            return kOk;
        case AccountLookup::Outcome::Unreachable:
            return fail(unreachable_message(r.cause, r.message), kUnreachable);
        case AccountLookup::Outcome::Failed:
            break;
    }
    return fail(r.message);
}

// Asks for the password and hashes it; an empty hash means a message was given.
QString new_password_hash() {
    const NewPassword typed = read_new_password();
    if (!typed.error.isEmpty()) {
        fail(typed.error);
        return {};
    }
    const QString hash = PasswordCheck::hash(typed.password);
    if (hash.isEmpty()) fail(QStringLiteral("The password could not be hashed."));
    return hash;
}

int add(const QString& email, const QString& first_name, const QString& last_name) {
    bool found = false;
    if (const int rc = look_up(email, &found)) return rc;
    if (found) return fail(QStringLiteral("An account for %1 already exists.").arg(email));
    const QString hash = new_password_hash();
    if (hash.isEmpty()) return kUserError;
    const AccountStore::Result r = AccountStore::add(email, first_name, last_name, hash);
    if (r.outcome != AccountStore::Outcome::Done)
        return store_failure(r.outcome, r.cause, r.message);
    say(QStringLiteral("Added %1.").arg(email));
    return kOk;
}

int passwd(const QString& email) {
    bool found = false;
    if (const int rc = look_up(email, &found)) return rc;
    if (!found) return fail(QStringLiteral("There is no account for %1.").arg(email));
    const QString hash = new_password_hash();
    if (hash.isEmpty()) return kUserError;
    const AccountStore::Result r = AccountStore::set_password(email, hash);
    if (r.outcome == AccountStore::Outcome::NotFound)
        return fail(QStringLiteral("There is no account for %1.").arg(email));
    if (r.outcome != AccountStore::Outcome::Done)
        return store_failure(r.outcome, r.cause, r.message);
    say(QStringLiteral("Changed the password of %1.").arg(email));
    return kOk;
}

int remove(const QString& email) {
    const AccountStore::Result r = AccountStore::remove(email);
    if (r.outcome == AccountStore::Outcome::NotFound)
        return fail(QStringLiteral("There is no account for %1.").arg(email));
    if (r.outcome != AccountStore::Outcome::Done)
        return store_failure(r.outcome, r.cause, r.message);
    say(QStringLiteral("Removed %1.").arg(email));
    return kOk;
}

int list() {
    const AccountStore::Result r = AccountStore::list();
    if (r.outcome != AccountStore::Outcome::Done)
        return store_failure(r.outcome, r.cause, r.message);
    for (const AccountStore::Account& a : r.accounts) {
        const QString line = printable(a.email) + QLatin1Char('\t') + printable(a.first_name);
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    }
    return kOk;
}

int run(const QStringList& args) {
    if (args.isEmpty()) return usage_error(QStringLiteral("No command given."));
    const QString command = args.first();
    QStringList rest = args.mid(1);
    for (QString& a : rest) a = a.trimmed();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return kOk;
    }
    const bool has_email = !rest.isEmpty() && !rest.first().isEmpty();
    if (command == QLatin1String("add")) {
        if (rest.size() < 2 || rest.size() > 3 || !has_email || rest.at(1).isEmpty())
            return usage_error(QStringLiteral("add takes EMAIL FIRSTNAME [LASTNAME]."));
        return add(rest.at(0), rest.at(1), rest.value(2));
    }
    if (command == QLatin1String("passwd")) {
        if (rest.size() != 1 || !has_email)
            return usage_error(QStringLiteral("passwd takes EMAIL."));
        return passwd(rest.first());
    }
    if (command == QLatin1String("remove")) {
        if (rest.size() != 1 || !has_email)
            return usage_error(QStringLiteral("remove takes EMAIL."));
        return remove(rest.first());
    }
    if (command == QLatin1String("list")) {
        if (!rest.isEmpty()) return usage_error(QStringLiteral("list takes no arguments."));
        return list();
    }
    return usage_error(QStringLiteral("Unknown command \"%1\".").arg(command));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The same configuration folder, and so the same tessaline.ini, as the
    // application's.
    QCoreApplication::setApplicationName(QStringLiteral("tessaline"));
    // Taken from the bytes given, not from arguments(), which would quietly
    // replace what is not UTF-8.
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const std::optional<QString> arg = strict_utf8(QByteArray(argv[i]));
        if (!arg) {
            return fail(
                QStringLiteral("Argument %1 is not valid UTF-8 text; nothing was done.").arg(i));
        }
        args.append(*arg);
    }
    const AccountDriverScope account_driver;
    return run(args);
}
