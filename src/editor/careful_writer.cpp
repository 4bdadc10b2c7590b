#include "editor/careful_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/xattr.h>
#endif
#include <cerrno>
#include <cstring>
#else
#include <QSaveFile>
#endif

#if defined(Q_OS_UNIX)

namespace {

QString system_text(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// A descriptor that is closed when it goes. close() reports the close's own
// failure, which is where some file systems (NFS) report a write that failed.
class Fd {
  public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    ~Fd() {
        if (_fd >= 0) ::close(_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    void reset(int fd) {
        if (_fd >= 0) ::close(_fd);
        _fd = fd;
    }
    int close() {
        const int r = ::close(_fd);
        _fd = -1;
        return r == 0 ? 0 : errno;
    }

  private:
    int _fd;
};

// Each returns 0 or the errno of the failure.
int write_all(int fd, const char* data, qint64 size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(qMin<qint64>(size, 1 << 30)), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

int copy_all(int from, int to) {
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int error = write_all(to, buffer, n, offset)) return error;
        offset += n;
    }
}

int sync_fd(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A folder's own entry reaches the disk too, so that a rename or a removal
// survives a crash. Best effort: some file systems refuse to sync a folder.
void sync_folder(const QString& folder) {
    const Fd dir(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// Makes a new file `<folder>/<prefix><six random letters><suffix>` with
// `mode` (less the umask). Returns its descriptor, or -1 with errno set.
int create_unique(const QString& folder, const QString& prefix, const QString& suffix, mode_t mode,
                  QString* made) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
        const QString path = QDir(folder).filePath(name + suffix);
        const int fd = ::open(native(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            *made = path;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Copies every extended attribute of `from` that this process can see (on
// Linux the ACL too) to the open file `to`. 0 or the errno of the failure.
int copy_attributes(const QByteArray& from, int to) {
#if defined(Q_OS_LINUX)
    ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    QByteArray names(size, '\0');
    size = ::listxattr(from.constData(), names.data(), size_t(names.size()));
    if (size < 0) return errno;
    names.truncate(size);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty()) continue;
        ssize_t length = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        if (length < 0) return errno;
        QByteArray value(length, '\0');
        length = ::getxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (length < 0) return errno;
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(length), 0) != 0)
            return errno;
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
    return 0;
}

// The file a path names, through any symbolic links; the path itself when
// it names no link. A link to nowhere gives where it points.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? info.symLinkTarget() : target;
}

// Where a backup goes when the file's own folder takes no new file.
QString backup_folder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           QStringLiteral("/backups");
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

CarefulWriter::CarefulWriter(const QString& path) : _path(path) {}

QString CarefulWriter::write(const QByteArray& bytes) {
    _backup.clear();
    _in_place = false;
    const QString target = resolved(_path);
    const QByteArray target_name = native(target);
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();

    struct stat old {};
    const bool exists = ::stat(target_name.constData(), &old) == 0;
    if (!exists && errno != ENOENT) return system_text(errno);
    if (exists && !S_ISREG(old.st_mode))
        return QCoreApplication::translate("SaveTarget", "Not a regular file");
    if (exists) {
        // The rename would replace a file its owner made read-only, as long
        // as the folder takes new files: ask the file itself. Opened for
        // appending, it is left as it is.
        Fd probe(::open(target_name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (!probe.valid()) return system_text(errno);
    }

    // A second link would keep the old text under its other name.
    bool in_place = exists && old.st_nlink > 1;
    if (!in_place) {
        QString temp;
        Fd file(create_unique(folder, QLatin1Char('.') + name + QStringLiteral(".new-"), QString(),
                              exists ? 0600 : 0666, &temp));
        if (!file.valid()) {
            // A folder that takes no new file leaves the file itself to write.
            if (!exists || (errno != EACCES && errno != EPERM)) return system_text(errno);
            in_place = true;
        } else {
            const QByteArray temp_name = native(temp);
            int error = write_all(file.get(), bytes.constData(), bytes.size(), 0);
            if (!error && exists) {
                // The new file takes the old one's owner, attributes and
                // rights; where one of them cannot be given, it is the old
                // file that must be written. The owner goes first: a change
                // of owner clears the set-id bits, which come back last.
                struct stat now {};
                ::fstat(file.get(), &now);
                const bool owned = (now.st_uid == old.st_uid && now.st_gid == old.st_gid) ||
                                   ::fchown(file.get(), old.st_uid, old.st_gid) == 0;
                const bool kept = owned && copy_attributes(target_name, file.get()) == 0 &&
                                  ::fchmod(file.get(), old.st_mode & 07777) == 0;
                in_place = !kept;
            }
            if (!error && !in_place) error = sync_fd(file.get());
            if (!error && !in_place) error = file.close();
            if (!error && !in_place &&
                ::rename(temp_name.constData(), target_name.constData()) != 0)
                error = errno;
            if (error || in_place) {
                ::unlink(temp_name.constData());
                if (error) return system_text(error);
            } else {
                sync_folder(folder);
                return {};
            }
        }
    }

    // In place: first a backup of the old bytes, on the disk, so that a
    // write that stops half-way loses nothing.
    QString backup;
    {
        const Fd from(::open(target_name.constData(), O_RDONLY | O_CLOEXEC));
        if (!from.valid()) return system_text(errno);
        Fd copy(create_unique(folder, name + QStringLiteral(".backup-"), QString(), 0600, &backup));
        if (!copy.valid() && (errno == EACCES || errno == EPERM))
            copy.reset(create_unique(backup_folder(), name + QStringLiteral(".backup-"), QString(),
                                     0600, &backup));
        if (!copy.valid()) return system_text(errno);
        int error = copy_all(from.get(), copy.get());
        if (!error) error = sync_fd(copy.get());
        if (!error) error = copy.close();
        if (error) {
            ::unlink(native(backup).constData());
            return system_text(error);
        }
    }
    sync_folder(QFileInfo(backup).absolutePath());

    Fd file(::open(target_name.constData(), O_WRONLY | O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        ::unlink(native(backup).constData());
        return system_text(error);
    }
#if defined(Q_OS_LINUX)
    // Room for the longer text is asked for before the first byte changes,
    // so that a full disk leaves the file as it was.
    if (bytes.size() > old.st_size &&
        ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        const int error = errno;
        // What was set aside beyond the end is given back.
        const bool given_back = ::ftruncate(file.get(), old.st_size) == 0;
        Q_UNUSED(given_back);
        ::unlink(native(backup).constData());
        return system_text(error);
    }
#endif
    int error = write_all(file.get(), bytes.constData(), bytes.size(), 0);
    if (!error && ::ftruncate(file.get(), off_t(bytes.size())) != 0) error = errno;
    if (!error) error = sync_fd(file.get());
    const int closed = file.close();
    if (!error) error = closed;
    if (error) {
        _backup = backup;
        return system_text(error);
    }
    ::unlink(native(backup).constData());
    _in_place = true;
    return {};
}

#else

CarefulWriter::CarefulWriter(const QString& path) : _path(path) {}

// Elsewhere: the atomic rename alone, which keeps the permissions.
QString CarefulWriter::write(const QByteArray& bytes) {
    _backup.clear();
    _in_place = false;
    QFile existing(_path);
    if (existing.exists() &&
        !existing.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return existing.errorString();
    existing.close();
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

#endif
