// Linux: the cases are made with its system calls (links, owners, extended
// attributes, a tmpfs, a file-size limit).
#include "editor/careful_writer.h"
#include "editor/save_target.h"
#include "editor/source_text.h"
#include "file_bytes.h"
#include "ordinary_file_access.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#if defined(__linux__)
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4343;
constexpr unsigned kNobody = 65534;  // as OrdinaryFileAccess acts

bool hard_link(const QString& existing, const QString& other) {
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(other).constData()) ==
           0;
}

struct stat stat_of(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Every extended attribute the file has, by name.
QMap<QByteArray, QByteArray> attributes(const QString& path) {
    QMap<QByteArray, QByteArray> all;
    const QByteArray file = QFile::encodeName(path);
    QByteArray names(4096, '\0');
    const ssize_t size = ::listxattr(file.constData(), names.data(), size_t(names.size()));
    if (size < 0) return all;
    names.truncate(size);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty()) continue;
        QByteArray value(4096, '\0');
        const ssize_t n =
            ::getxattr(file.constData(), name.constData(), value.data(), size_t(value.size()));
        all.insert(name, value.left(qMax<ssize_t>(n, 0)));
    }
    return all;
}

// An access ACL in the kernel's form: the owner, `user` and the group may
// read and write, others read.
QByteArray acl_granting(uid_t user) {
    struct Entry {
        quint16 tag, perm;
        quint32 id;
    };
    const Entry entries[] = {
        {0x01, 6, ~0u}, {0x02, 6, user}, {0x04, 6, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
    QByteArray acl;
    const quint32 version = 2;
    acl.append(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

// A tmpfs of 64 KiB, mounted while it lives (root only).
class SmallDisk {
  public:
    explicit SmallDisk(const QString& where) : _where(QFile::encodeName(where)) {
        _mounted =
            ::mount("tmpfs", _where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
        _error = _mounted ? 0 : errno;
    }
    ~SmallDisk() {
        if (_mounted) ::umount2(_where.constData(), MNT_DETACH);
    }
    bool mounted() const { return _mounted; }
    QByteArray why_not() const { return std::strerror(_error); }

  private:
    QByteArray _where;
    bool _mounted = false;
    int _error = 0;
};

// Fills the file system that holds `folder`, then frees `room` bytes.
bool fill(const QString& folder, qint64 room) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const QByteArray page(4096, 'f');
    qint64 written = 0;
    for (;;) {
        const ssize_t n = ::write(fd, page.constData(), size_t(page.size()));
        if (n <= 0) break;
        written += n;
    }
    const bool ok = errno == ENOSPC && ::ftruncate(fd, written - room) == 0;
    ::close(fd);
    return ok;
}

// What the folder holds besides the filler.
QStringList entries(const QString& folder) {
    QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    all.removeAll(QStringLiteral("filler"));
    return all;
}

}  // namespace

class TestCarefulWriter : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void keeps_what_the_file_is_data();
    void keeps_what_the_file_is();
    void follows_a_symbolic_link();
    void full_disk_leaves_the_file_whole_data();
    void full_disk_leaves_the_file_whole();
    void failed_write_in_place_keeps_the_backup();

  private:
    QTemporaryDir _dir;
    int _count = 0;
    // A new folder that every user may enter and write in.
    QString _folder();
};

void TestCarefulWriter::initTestCase() {
    QVERIFY(_dir.isValid());
    // Open to other users, so that an ordinary user reaches the folders in it.
    QVERIFY(QFile::setPermissions(_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther));
}

QString TestCarefulWriter::_folder() {
    const QString folder = _dir.filePath(QStringLiteral("d%1").arg(++_count));
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0777) != 0)
        return {};
    return folder;
}

void TestCarefulWriter::keeps_what_the_file_is_data() {
    QTest::addColumn<bool>("second_link");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("with_attributes");  // a user attribute and an ACL
    QTest::addColumn<bool>("as_ordinary_user");
    QTest::addColumn<bool>("folder_closed");  // to the user who saves
    QTest::addColumn<bool>("in_place");

    QTest::newRow("plain file, by rename")
        << false << 0u << 0u << 0644u << false << false << false << false;
    QTest::newRow("second hard link")
        << true << 0u << 0u << 0644u << false << false << false << true;
    QTest::newRow("another user's group-writable file, saved by root")
        << false << uint(kOtherUser) << uint(kOtherGroup) << 0664u << false << false << false
        << false;
    QTest::newRow("another user's group-writable file, saved by a member of the group")
        << false << uint(kOtherUser) << kNobody << 0664u << false << true << false << true;
    QTest::newRow("another user's file in a folder closed to the one who saves")
        << false << uint(kOtherUser) << kNobody << 0664u << false << true << true << true;
    QTest::newRow("attribute and ACL, saved by root")
        << false << 0u << 0u << 0640u << true << false << false << false;
    QTest::newRow("attribute and ACL, saved by their owner")
        << false << kNobody << kNobody << 0640u << true << true << false << false;
}

// Saved, the file is still the same file in every respect but its bytes: its
// other name, owner, group, mode, attributes and ACL. Nothing is left beside
// it, and the way it was written is the one its case calls for.
void TestCarefulWriter::keeps_what_the_file_is() {
    QFETCH(bool, second_link);
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, mode);
    QFETCH(bool, with_attributes);
    QFETCH(bool, as_ordinary_user);
    QFETCH(bool, folder_closed);
    QFETCH(bool, in_place);
    const bool root = ::geteuid() == 0;
    if (!root && (owner != 0 || group != 0 || as_ordinary_user))
        QSKIP("giving a file to another user needs root");

    const QString folder = _folder();
    QVERIFY(!folder.isNull());
    const QString path = QDir(folder).filePath(QStringLiteral("a.py"));
    const QString link = QDir(folder).filePath(QStringLiteral("b.py"));
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(write_bytes(path, "x = 1\n"));
    if (second_link) QVERIFY(hard_link(path, link));
    if (with_attributes) {
        const QByteArray acl = acl_granting(kOtherUser);
        if (::setxattr(name.constData(), "user.origin", "web", 3, 0) != 0 ||
            ::setxattr(name.constData(), "system.posix_acl_access", acl.constData(),
                       size_t(acl.size()), 0) != 0)
            QSKIP(qPrintable(QStringLiteral("this file system takes no attributes or ACLs: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    if (root) QCOMPARE(::chown(name.constData(), owner, group), 0);
    QCOMPARE(::chmod(name.constData(), mode), 0);
    if (folder_closed) QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const struct stat before = stat_of(path);
    const QMap<QByteArray, QByteArray> attributes_before = attributes(path);
    QCOMPARE(attributes_before.size(), with_attributes ? 2 : 0);
    const QStringList entries_before = entries(folder);

    // A backup that cannot go beside the file goes to the data folder.
    QTemporaryDir data(_dir.filePath(QStringLiteral("data-XXXXXX")));
    QCOMPARE(::chmod(QFile::encodeName(data.path()).constData(), 0777), 0);
    // Tests run in test mode, where the data folder is under the home's
    // .qttest: the home is one the ordinary user may write in.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(data.path()));

    CarefulWriter writer(path);
    QString error;
    {
        std::unique_ptr<OrdinaryFileAccess> ordinary;
        if (as_ordinary_user) {
            ordinary = std::make_unique<OrdinaryFileAccess>();
            if (!ordinary->active()) QSKIP("file access cannot be an ordinary user's here");
        }
        error = writer.write("x = 2\nprint(x)\n");
    }
    qputenv("HOME", home);
    QCOMPARE(error, QString());
    QCOMPARE(writer.wrote_in_place(), in_place);
    QCOMPARE(writer.backup(), QString());

    QCOMPARE(read_bytes(path), QByteArray("x = 2\nprint(x)\n"));
    if (second_link) QCOMPARE(read_bytes(link), QByteArray("x = 2\nprint(x)\n"));
    const struct stat after = stat_of(path);
    if (in_place) QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(attributes(path), attributes_before);
    QCOMPARE(entries(folder), entries_before);
    QDirIterator left(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
}

void TestCarefulWriter::follows_a_symbolic_link() {
    const QString folder = _folder();
    const QString target = QDir(folder).filePath(QStringLiteral("real.py"));
    const QString link = QDir(folder).filePath(QStringLiteral("link.py"));
    QVERIFY(write_bytes(target, "x = 1\n"));
    QVERIFY(QFile::link(target, link));
    CarefulWriter writer(link);
    QCOMPARE(writer.write("x = 2\n"), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(read_bytes(target), QByteArray("x = 2\n"));
    QCOMPARE(entries(folder), (QStringList{QStringLiteral("link.py"), QStringLiteral("real.py")}));
}

void TestCarefulWriter::full_disk_leaves_the_file_whole_data() {
    QTest::addColumn<bool>("second_link");
    QTest::addColumn<int>("room");  // bytes free once the disk is filled
    QTest::newRow("one link: the new file does not fit") << false << 0;
    QTest::newRow("two links: no room for the backup") << true << 0;
    QTest::newRow("two links: room for the backup, not for the longer text") << true << 4096;
}

// The old file keeps its bytes, the reason names the full disk, and nothing
// is left beside the file.
void TestCarefulWriter::full_disk_leaves_the_file_whole() {
    QFETCH(bool, second_link);
    QFETCH(int, room);
    const QString folder = _folder();
    QVERIFY(!folder.isNull());
    const SmallDisk disk(folder);
    if (!disk.mounted())
        QSKIP(qPrintable("a small file system cannot be mounted here: " + disk.why_not()));
    const QString path = QDir(folder).filePath(QStringLiteral("a.py"));
    QVERIFY(write_bytes(path, "x = 1\n"));
    if (second_link) QVERIFY(hard_link(path, QDir(folder).filePath(QStringLiteral("b.py"))));
    QVERIFY(fill(folder, room));
    const QStringList before = entries(folder);

    CarefulWriter writer(path);
    const QString error = writer.write(QByteArray(3 * 4096, 'y'));
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(read_bytes(path), QByteArray("x = 1\n"));
    QCOMPARE(writer.backup(), QString());
    QCOMPARE(entries(folder), before);
}

// A write in place cut off half-way (here by a limit on file size) leaves the
// backup with the old bytes, and the reason names it.
void TestCarefulWriter::failed_write_in_place_keeps_the_backup() {
    const QString folder = _folder();
    QVERIFY(!folder.isNull());
    const QString path = QDir(folder).filePath(QStringLiteral("a.py"));
    QVERIFY(write_bytes(path, "x = 1\n"));
    QVERIFY(hard_link(path, QDir(folder).filePath(QStringLiteral("b.py"))));
    SaveTarget target(path, read_source_file(path));

    struct rlimit was {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    small.rlim_cur = 4096;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = target.write(QString(3 * 4096, u'y'));
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, old_handler);

    const QString backup = target.backup_left();
    QVERIFY(!backup.isNull());
    QCOMPARE(read_bytes(backup), QByteArray("x = 1\n"));
    QCOMPARE(QFileInfo(backup).absolutePath(), QFileInfo(path).absolutePath());
    QVERIFY2(error.startsWith(QString::fromLocal8Bit(std::strerror(EFBIG))) &&
                 error.contains(QDir::toNativeSeparators(backup)),
             qPrintable(error));
    // A later save that goes through leaves no backup of its own; the one
    // kept stays for the user.
    QCOMPARE(target.write(QStringLiteral("x = 3\n")), QString());
    QCOMPARE(target.backup_left(), QString());
    QCOMPARE(read_bytes(path), QByteArray("x = 3\n"));
    QVERIFY(QFile::exists(backup));
}

#else

class TestCarefulWriter : public QObject {
    Q_OBJECT
  private slots:
    void linux_only() { QSKIP("these cases are made with Linux system calls"); }
};

#endif

QTEST_GUILESS_MAIN(TestCarefulWriter)
#include "test_careful_writer.moc"
