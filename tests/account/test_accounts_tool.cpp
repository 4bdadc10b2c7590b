/*
 * Starts the command-line program as a child process for each case and checks its exit code, its
 * two output streams and what is left in the store. Qt Test calls init before every test function
 * and every data row, so each case starts from the same three accounts. Most cases go through run,
 * directly or by way of run_in_shell; the terminal test starts its own process because it needs a
 * pseudo-terminal as standard input. Written accounts are read back in this process with the
 * lookup and password check, while the fixture's command log shows what was sent to the store.
 */
#include "account/account_lookup.h"
#include "account/password_check.h"
#include "account_store_fixture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Runs the built tessaline-accounts program against the account-store double
// over verified TLS, and reads what it wrote back through sign-in's own lookup.
class TestAccountsTool : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void added_account_signs_in();
    void add_data();
    void add();
    void passwd_replaces_only_the_hash();
    void remove_data();
    void remove();
    void list_shows_addresses_and_first_names_only();
    void store_failures_data();
    void store_failures();
    void arguments_that_are_not_text_are_refused_data();
    void arguments_that_are_not_text_are_refused();
    void store_text_is_shown_escaped_one_account_a_line();
    void what_the_deployer_typed_is_echoed_escaped();
    void terminal_password_twice_without_echo_data();
    void terminal_password_twice_without_echo();

  private:
    // The -1 default stays in place when the program cannot be started, runs out of time or ends
    // by a crash. The tests expect 0, 1 or 2, so each of those cases fails the comparison of exit
    // codes.
    struct Run {
        int exit_code = -1;
        QString out;
        QString err;
    };
    // A null connection_string stands for the fixture's own store, and the text "<unset>" for no
    // variable at all. Any other value, even an empty non-null one, is handed to the program as it
    // is.
    Run run(const QStringList& args, const QByteArray& input,
            const QString& connection_string = QString(),
            const QString& program = TESS_ACCOUNTS_PATH);
    // Runs the tool through the shell, for arguments that are bytes rather
    // than text: `arguments` is shell words, such as "remove \"$(printf 'u\\376')\"".
    Run run_in_shell(const QByteArray& arguments, const QByteArray& input);
    // The addresses in the order the store holds them, which lets tests compare whole lists and
    // look at last() for a new account.
    QList<QByteArray> emails() const;

    // Must be set up in initTestCase before anything asks it for a URI or touches its store.
    AccountStoreFixture fx;
    // Hash of "Old pass", made once and shared by the Ada and Grace accounts that init adds.
    QString old_hash;
};

void TestAccountsTool::initTestCase() {
    // A missing program would otherwise show up as exit code -1 in one test after another, with
    // nothing to say why.
    QVERIFY2(QFileInfo(TESS_ACCOUNTS_PATH).isExecutable(), "build tessaline-accounts first");
    QVERIFY2(fx.set_up({}), qPrintable(fx.error()));
    old_hash = AccountStoreFixture::bcrypt("Old pass");
    QVERIFY(!old_hash.isEmpty());
}

// Order and number matter to the tests: Ada, Dot, Grace, so a successful add leaves four documents
// with the new one last. Dot's address has a dot in it for the cases where a dot must not act as a
// wildcard. The log is emptied as well, so that commands from an earlier case are not counted in
// the next.
void TestAccountsTool::init() {
    fx.store.clear_documents();
    fx.store.clear_log();
    for (const QString& doc :
         {QString(R"({"email":"Ada@Example.io","firstName":"Ada","password":"%1"})").arg(old_hash),
          QString(R"({"email":"a.b@x.io","firstName":"Dot","password":"Hunter2"})"),
          QString(R"({"email":"grace@x.io","firstName":"Grace","password":"%1"})").arg(old_hash)})
        QVERIFY(fx.store.add_document(doc.toUtf8()));
    // This is for the lookups that run inside the test process. The child gets its own copy of the
    // environment in run, where the value can differ.
    qputenv("TESSALINE_CONNECTION_STRING", fx.store_uri().toUtf8());
}

TestAccountsTool::Run TestAccountsTool::run_in_shell(const QByteArray& arguments,
                                                     const QByteArray& input) {
    return run({"-c", QString::fromLatin1("exec \"$0\" " + arguments), TESS_ACCOUNTS_PATH}, input,
               QString(), "/bin/sh");
}

TestAccountsTool::Run TestAccountsTool::run(const QStringList& args, const QByteArray& input,
                                            const QString& connection_string,
                                            const QString& program) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // isNull, not isEmpty, so that a caller could still pass an empty setting on purpose.
    env.insert("TESSALINE_CONNECTION_STRING",
               connection_string.isNull() ? fx.store_uri() : connection_string);
    // Removing the variable is needed, not just leaving it out: init has put it in this process,
    // and systemEnvironment copies it from there.
    if (connection_string == QLatin1String("<unset>")) env.remove("TESSALINE_CONNECTION_STRING");
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    Run r;
    if (!tool.waitForStarted()) return r;
    tool.write(input);
    // Gives the program end of input after the given bytes. Without it, a program that reads to
    // the end would wait until the timeout.
    tool.closeWriteChannel();
    // After 30 seconds the child is killed and then waited for, so that it is gone before the next
    // case begins. The result keeps -1 and empty output.
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished();
        return r;
    }
    // exitCode means something only after a normal exit, so a crash is turned into -1 here.
    r.exit_code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    // Bytes that are not UTF-8 become U+FFFD in this conversion. The test for arguments that are
    // not text relies on that to notice raw bytes in the error output.
    r.out = QString::fromUtf8(tool.readAllStandardOutput());
    r.err = QString::fromUtf8(tool.readAllStandardError());
    return r;
}

QList<QByteArray> TestAccountsTool::emails() const {
    QList<QByteArray> out;
    for (const QByteArray& json : fx.store.documents()) {
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        out.append(o.value("email").toString().toUtf8());
    }
    return out;
}

void TestAccountsTool::added_account_signs_in() {
    // Address and password both carry outer spaces, and the address has mixed case. The spaces
    // must go and the case must stay, while the lookup below uses yet another case to show that
    // matching ignores it.
    const Run r = run({"add", "  New.User@Example.io ", "Ada", "Lovelace"}, "  s3cret pass ✓\n");
    QCOMPARE(r.exit_code, 0);
    QCOMPARE(r.out, QString("Added New.User@Example.io.\n"));

    // As sign-in sees it: the trimmed password verifies, another does not.
    const AccountLookup::Result found = AccountLookup::find_by_email("new.user@example.IO");
    QCOMPARE(found.outcome, AccountLookup::Outcome::Found);
    QCOMPARE(found.record.value("email").toString(), QString("New.User@Example.io"));
    QCOMPARE(found.record.value("firstName").toString(), QString("Ada"));
    QCOMPARE(found.record.value("lastName").toString(), QString("Lovelace"));
    const QString hash = found.record.value("password").toString();
    // A bcrypt string is 60 characters long: 7 for the "$2b$12$" prefix with cost 12, 22 for the
    // salt and 31 for the hash.
    QVERIFY2(hash.startsWith("$2b$12$") && hash.size() == 60, qPrintable(hash));
    QVERIFY(PasswordCheck::verify("s3cret pass ✓", found.record).verified);
    // The wrong password differs only by the missing " ✓", so the characters outside ASCII must
    // have gone into the hash too.
    QVERIFY(!PasswordCheck::verify("s3cret pass", found.record).verified);

    // The driver sent the document as a kind-1 section, and nothing carried
    // the password itself.
    bool inserted = false;
    // The log also holds the commands of the lookup above, and the password must be missing from
    // those as well.
    for (const MongoCommand& c : fx.store.commands()) {
        QVERIFY(!c.json.contains("s3cret"));
        if (c.name != "insert") continue;
        inserted = true;
        // 2013 is OP_MSG, the message type that can carry documents in a separate named sequence.
        // The sequence is checked on its own below, apart from the command's json.
        QCOMPARE(c.op_code, 2013);
        QCOMPARE(c.sequences.size(), 1);
        QCOMPARE(c.sequences.first().first, QByteArray("documents"));
        QVERIFY(!c.sequences.first().second.first().contains("s3cret"));
    }
    // Without this the loop would also pass if no insert had been logged.
    QVERIFY(inserted);
    QVERIFY(!r.out.contains("s3cret") && !r.err.contains("s3cret"));
}

void TestAccountsTool::add_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");  // in the standard error; empty: none
    QTest::addColumn<bool>("added");

    QTest::newRow("no last name") << QStringList{"add", "new@x.io", "Nell"} << QByteArray("pw\n")
                                  << 0 << "" << true;
    QTest::newRow("dot in an existing address is literal")
        << QStringList{"add", "aXb@x.io", "Axel"} << QByteArray("pw") << 0 << "" << true;
    QTest::newRow("existing address in another case")
        << QStringList{"add", "ADA@EXAMPLE.IO", "Ada"} << QByteArray("pw\n") << 1
        << "An account for ADA@EXAMPLE.IO already exists." << false;
    QTest::newRow("existing address with spaces")
        << QStringList{"add", " grace@x.io ", "Grace"} << QByteArray("pw\n") << 1
        << "already exists" << false;
    // Three spaces are not empty until they are trimmed, so this row holds the order: trim first,
    // then test for empty.
    QTest::newRow("password of spaces")
        << QStringList{"add", "new@x.io", "Nell"} << QByteArray("   \n") << 1
        << "The password is empty." << false;
    QTest::newRow("no input") << QStringList{"add", "new@x.io", "Nell"} << QByteArray() << 1
                              << "The password is empty." << false;
    QTest::newRow("no first name")
        << QStringList{"add", "new@x.io"} << QByteArray("pw\n") << 1 << "Usage:" << false;
    // The number of arguments is right here; the address is refused because nothing is left of it
    // after trimming.
    QTest::newRow("empty address")
        << QStringList{"add", " ", "Nell"} << QByteArray("pw\n") << 1 << "Usage:" << false;
    QTest::newRow("too many names") << QStringList{"add", "new@x.io", "A", "B", "C"}
                                    << QByteArray("pw\n") << 1 << "Usage:" << false;
    QTest::newRow("unknown command")
        << QStringList{"create", "new@x.io"} << QByteArray() << 1 << "Unknown command" << false;
}

void TestAccountsTool::add() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    QFETCH(bool, added);
    const Run r = run(args, input);
    QCOMPARE(r.exit_code, exit_code);
    if (!message.isEmpty()) QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // init leaves three accounts, so a refused add must still show three.
    QCOMPARE(emails().size(), added ? 4 : 3);
    if (added) QCOMPARE(emails().last(), args.at(1).trimmed().toUtf8());
}

void TestAccountsTool::passwd_replaces_only_the_hash() {
    // Taken before the change so that the other accounts can be compared as whole documents
    // afterwards.
    const QList<QByteArray> before = fx.store.documents();
    const Run r = run({"passwd", "ada@example.IO"}, "New pass\n");
    QCOMPARE(r.exit_code, 0);
    QCOMPARE(r.out, QString("Changed the password of ada@example.IO.\n"));

    const AccountLookup::Result found = AccountLookup::find_by_email("ada@example.io");
    QCOMPARE(found.outcome, AccountLookup::Outcome::Found);
    QVERIFY(PasswordCheck::verify("New pass", found.record).verified);
    QVERIFY(!PasswordCheck::verify("Old pass", found.record).verified);
    // The command named the account in another case; the stored spelling must not be replaced by
    // the typed one.
    QCOMPARE(found.record.value("email").toString(), QString("Ada@Example.io"));
    QCOMPARE(found.record.value("firstName").toString(), QString("Ada"));
    const QList<QByteArray> after = fx.store.documents();
    // mid(1) leaves out Ada, the first document and the one meant to change. Grace started with
    // the very same hash, so an update that picked accounts by hash would be caught here.
    QCOMPARE(after.mid(1), before.mid(1));  // grace keeps the same old hash

    const Run unknown = run({"passwd", "nobody@x.io"}, "New pass\n");
    QCOMPARE(unknown.exit_code, 1);
    QVERIFY2(unknown.err.contains("There is no account for nobody@x.io."), qPrintable(unknown.err));
    QCOMPARE(fx.store.documents(), after);
}

void TestAccountsTool::remove_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QList<QByteArray>>("left");
    QTest::newRow("other case") << "ada@EXAMPLE.io" << 0
                                << QList<QByteArray>{"a.b@x.io", "grace@x.io"};
    QTest::newRow("dot is literal")
        << "aXb@x.io" << 1 << QList<QByteArray>{"Ada@Example.io", "a.b@x.io", "grace@x.io"};
    // Read as a pattern, ".*" would match all three accounts.
    QTest::newRow("pattern") << ".*" << 1
                             << QList<QByteArray>{"Ada@Example.io", "a.b@x.io", "grace@x.io"};
    QTest::newRow("prefix") << "grace@x" << 1
                            << QList<QByteArray>{"Ada@Example.io", "a.b@x.io", "grace@x.io"};
}

void TestAccountsTool::remove() {
    QFETCH(QString, email);
    QFETCH(int, exit_code);
    QFETCH(QList<QByteArray>, left);
    const Run r = run({"remove", email}, {});
    QCOMPARE(r.exit_code, exit_code);
    if (exit_code == 0)
        QCOMPARE(r.out, QString("Removed %1.\n").arg(email));
    else
        QVERIFY2(r.err.contains("There is no account for"), qPrintable(r.err));
    QCOMPARE(emails(), left);
}

void TestAccountsTool::list_shows_addresses_and_first_names_only() {
    const Run r = run({"list"}, {});
    QCOMPARE(r.exit_code, 0);
    QCOMPARE(r.out, QString("Ada@Example.io\tAda\na.b@x.io\tDot\ngrace@x.io\tGrace\n"));
    // The store is asked for the two fields only: no hash leaves it.
    bool asked = false;
    for (const MongoCommand& c : fx.store.commands()) {
        if (c.name != "find") continue;
        asked = true;
        // MongoDB returns _id unless it is turned off, hence the 0. The text is compared
        // literally, so the order of the fields and the spacing count.
        QVERIFY2(c.json.contains(R"("projection" : { "_id" : 0, "email" : 1, "firstName" : 1 })"),
                 c.json.constData());
    }
    QVERIFY(asked);
}

void TestAccountsTool::store_failures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("connection_string");  // "<unset>": no setting at all
    // In these rows 2 means that the store was tried and failed, and 1 that the setting itself was
    // not accepted.
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");
    // Sign-in says "Check IP Whitelist" for every one of these; the tool tells
    // a store that is not running from one that does not answer.
    const QString start_it = "The account store on this machine refused the connection";
    const QString refused = fx.failing_uri(AccountStoreFixture::Failure::Refused);
    QTest::newRow("list, refused") << QStringList{"list"} << refused << 2 << start_it;
    QTest::newRow("add, refused") << QStringList{"add", "n@x.io", "N"} << refused << 2 << start_it;
    QTest::newRow("remove, refused") << QStringList{"remove", "n@x.io"} << refused << 2 << start_it;
    // The whole query is dropped first, so that tls=false is the only option left in the URI.
    const QString refused_plain =
        QUrl(refused).adjusted(QUrl::RemoveQuery).toString() + "?tls=false";
    QTest::newRow("list, refused, tls=false")
        << QStringList{"list"} << refused_plain << 2 << start_it;
    QTest::newRow("list, no answer")
        << QStringList{"list"} << fx.failing_uri(AccountStoreFixture::Failure::Silent) << 2
        << "The account store did not answer in time.";
    QTest::newRow("passwd, no setting")
        << QStringList{"passwd", "n@x.io"} << "<unset>" << 1 << "CONNECTION_STRING";
    QTest::newRow("list, certificate checks off")
        << QStringList{"list"} << fx.store_uri() + "&tlsInsecure=true" << 1 << "tlsInsecure";
    QTest::newRow("list, revocation checks off")
        << QStringList{"list"} << fx.store_uri() + "&tlsDisableCertificateRevocationCheck=true" << 1
        << "tlsDisableCertificateRevocationCheck";
    QTest::newRow("list, empty database password")
        << QStringList{"list"}
        << QString(fx.store_uri()).replace("mongodb://", "mongodb://reader:@") << 1
        << "empty password";
}

void TestAccountsTool::store_failures() {
    QFETCH(QStringList, args);
    QFETCH(QString, connection_string);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    const Run r = run(args, "pw\n", connection_string);
    QCOMPARE(r.exit_code, exit_code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains("Whitelist"), qPrintable(r.err));
    // Whatever the row's URI points at, the fixture's own store must still hold its three
    // accounts.
    QCOMPARE(emails().size(), 3);
}

void TestAccountsTool::arguments_that_are_not_text_are_refused_data() {
    QTest::addColumn<QByteArray>("arguments");  // shell words
    QTest::addColumn<QByteArray>("input");
    // An address made of other bytes than the stored one must not match it,
    // as it did when both turned into U+FFFD.
    QTest::newRow("remove, another invalid byte")
        << QByteArray(R"x(remove "$(printf 'u\376@x.io')")x") << QByteArray();
    QTest::newRow("add, invalid first name")
        << QByteArray(R"x(add j@x.io "$(printf 'J\351r\364me')")x") << QByteArray("pw\n");
    QTest::newRow("add, overlong encoding of @")
        << QByteArray(R"x(add "$(printf 'j\300\200x.io')" J)x") << QByteArray("pw\n");
    // \342\202 are the first two bytes of a three-byte sequence; the @ comes where the third
    // should be.
    QTest::newRow("passwd, truncated sequence")
        << QByteArray(R"x(passwd "$(printf 'u\342\202@x.io')")x") << QByteArray("pw\n");
    QTest::newRow("unknown command that is not text")
        << QByteArray(R"x("$(printf '\377')")x") << QByteArray();
    // The arguments are plain here and the bad byte arrives on standard input, so the check has to
    // cover what is read as well as what is typed.
    QTest::newRow("password that is not text")
        << QByteArray("add new@x.io Nell") << QByteArray("p\377w\n");
}

void TestAccountsTool::arguments_that_are_not_text_are_refused() {
    QFETCH(QByteArray, arguments);
    QFETCH(QByteArray, input);
    QVERIFY(fx.store.add_document(R"({"email":"u\uFFFD@x.io","firstName":"Old"})"));
    fx.store.clear_log();
    const QList<QByteArray> before = fx.store.documents();
    const Run r = run_in_shell(arguments, input);
    QCOMPARE(r.exit_code, 1);
    QVERIFY2(r.err.contains("is not valid UTF-8 text"), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QChar::ReplacementCharacter), qPrintable(r.err));
    QCOMPARE(fx.store.documents(), before);
    // Bad arguments must be refused before any connection is made. The row with the bad password
    // is left out because its fault is found only once the input has been read.
    if (!input.contains('\377')) QCOMPARE(fx.store.connection_count(), 0);
}

void TestAccountsTool::store_text_is_shown_escaped_one_account_a_line() {
    fx.store.clear_documents();
    // The raw strings hold JSON escapes, so the store receives the real control characters and not
    // the backslash text.
    for (const char* doc : {
             R"({"email":"esc\u001b]0;owned\u0007@x.io","firstName":"Bell"})",
             R"({"email":"two@x.io","firstName":"Line\nforged@x.io\tForged"})",
             R"({"email":"cr@x.io","firstName":"Back\rspace\u007f\u0085"})",
             R"({"email":"rlo@x.io","firstName":"Ev\u202eil\u2028"})",
             R"({"email":"back\\slash@x.io","firstName":"Zoë ✓ 😀"})",
         })
        QVERIFY(fx.store.add_document(doc));
    const Run r = run({"list"}, {});
    QCOMPARE(r.exit_code, 0);
    // Five accounts give six parts, the last one empty after the final newline. A stored line
    // break shown as it is would give more.
    const QStringList lines = r.out.split('\n');
    QCOMPARE(lines, (QStringList{
                        R"(esc\x1b]0;owned\x07@x.io	Bell)",
                        R"(two@x.io	Line\nforged@x.io\tForged)",
                        R"(cr@x.io	Back\rspace\x7f\x85)",
                        R"(rlo@x.io	Ev\u202eil\u2028)",
                        R"(back\\slash@x.io	Zoë ✓ 😀)",
                        "",
                    }));
    // Going by code points keeps the emoji in one piece; as UTF-16 it would be two surrogates,
    // which do not count as printable.
    for (const char32_t c : r.out.toUcs4())
        QVERIFY2(c == '\n' || c == '\t' || QChar::isPrint(c), qPrintable(QString::number(c)));
}

void TestAccountsTool::what_the_deployer_typed_is_echoed_escaped() {
    // The address holds the terminal sequence that clears the screen. Only the echo is escaped;
    // the stored address keeps the real escape character.
    const Run added = run({"add", "a\x1b[2Jb@x.io", "Esc"}, "pw\n");
    QCOMPARE(added.exit_code, 0);
    QCOMPARE(added.out, QString("Added a\\x1b[2Jb@x.io.\n"));
    QCOMPARE(emails().last(), QByteArray("a\x1b[2Jb@x.io"));  // stored as given

    const Run unknown = run({"passwd", "no\nbody@x.io"}, "pw\n");
    QCOMPARE(unknown.exit_code, 1);
    // The whole stream is compared, so this also shows that no password prompt is written when the
    // input is a pipe.
    QCOMPARE(unknown.err, QString("tessaline-accounts: There is no account for no\\nbody@x.io.\n"));
}

void TestAccountsTool::terminal_password_twice_without_echo_data() {
    QTest::addColumn<QByteArray>("again");
    QTest::addColumn<int>("exit_code");
    QTest::newRow("the same twice") << QByteArray("Tr1cky pass\n") << 0;
    // One letter short of the first entry, so a comparison that stopped at the shorter length
    // would wrongly accept it.
    QTest::newRow("different") << QByteArray("Tr1cky pas\n") << 1;
}

void TestAccountsTool::terminal_password_twice_without_echo() {
    QFETCH(QByteArray, again);
    QFETCH(int, exit_code);
    // The program's standard input is the far end of a pseudo-terminal; what
    // the terminal echoes comes back on `master`.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The other end cannot be opened until grantpt and unlockpt have been called. O_NOCTTY keeps
    // the terminal from becoming the controlling one of the test process.
    QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    // The test holds the terminal's end open too, so that what was echoed can
    // still be read after the program has ended.
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(slave >= 0);
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSALINE_CONNECTION_STRING", fx.store_uri());
    tool.setProcessEnvironment(env);
    // Runs in the child after QProcess has set up its pipes and before the program starts, so the
    // terminal takes the place of the standard input pipe. Output and errors still go through
    // QProcess.
    tool.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); });
    tool.start(TESS_ACCOUNTS_PATH, {"add", "tty@x.io", "Tess"});
    QVERIFY(tool.waitForStarted());
    // waitForReadyRead watches the current read channel, and the prompts come on standard error.
    tool.setReadChannel(QProcess::StandardError);
    QString prompts;
    // Gathers error output until the prompt appears, for at most 300 waits of 100 ms, about 30
    // seconds. The text is kept from one call to the next, so a prompt that arrives together with
    // an earlier one is not lost.
    auto wait_for = [&](const QString& prompt) {
        for (int i = 0; i < 300 && !prompts.contains(prompt); ++i) {
            tool.waitForReadyRead(100);
            prompts += QString::fromUtf8(tool.readAllStandardError());
        }
        return prompts.contains(prompt);
    };
    // Nothing is typed until the prompt has been seen. Bytes written while the terminal still
    // echoes would come back on master and fail the check below.
    QVERIFY2(wait_for("New password: "), qPrintable(prompts));
    // 11 characters and the newline that stands for Enter make 12.
    QCOMPARE(::write(master, "Tr1cky pass\n", 12), 12);
    QVERIFY2(wait_for("Repeat the password: "), qPrintable(prompts));
    QCOMPARE(::write(master, again.constData(), again.size()), again.size());
    QVERIFY(tool.waitForFinished(30000));
    // Picks up what was written after the last prompt, such as the message about passwords that
    // differ.
    prompts += QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), exit_code);

    // With the other end still open, a read from an empty terminal would wait forever.
    // Non-blocking, it returns -1 and ends the loop.
    fcntl(master, F_SETFL, O_NONBLOCK);
    QByteArray echoed;
    char buf[256];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) echoed.append(buf, n);
    ::close(slave);
    ::close(master);
    QVERIFY2(!echoed.contains("Tr1cky"), echoed.constData());
    QVERIFY(echoed.contains('\n'));  // Enter still ends the line on the screen

    const AccountLookup::Result found = AccountLookup::find_by_email("tty@x.io");
    if (exit_code == 0) {
        QCOMPARE(found.outcome, AccountLookup::Outcome::Found);
        QVERIFY(PasswordCheck::verify("Tr1cky pass", found.record).verified);
    } else {
        QVERIFY2(prompts.contains("The passwords do not match."), qPrintable(prompts));
        // Two different entries must leave no account behind, not just give an error.
        QCOMPARE(found.outcome, AccountLookup::Outcome::NotFound);
    }
}

// Supplies main with an application object that needs no display. The moc file is included after
// it because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestAccountsTool)
#include "test_accounts_tool.moc"
