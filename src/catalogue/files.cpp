/*
 * Gives the program its data paths and its file reading and writing, mostly on plain system calls.
 * The writers come in three strengths: writeWholeFile() overwrites in place, writeNewFile()
 * refuses an existing name, and writeFileAtomically() swaps the new text in only once it is
 * complete. The first two share writeAllToDescriptor() with the test write in
 * folderWriteProblem(), which reads errno after a failure.
 */
#include "catalogue/files.h"

#include "branding.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace catalogue {

QString appDataFolder()
{
    // GenericDataLocation honours XDG_DATA_HOME; read it on every call so tests that
    // change the environment per process see their own folder.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QLatin1Char('/') + branding::productName();
}

// The name must already be fit to be one folder name; commitSiteForm() refuses "/", "." and ".."
// for that reason.
QString siteFolder(const QString &siteName)
{
    return appDataFolder() + QStringLiteral("/Downloaded Sites/") + siteName;
}

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.isHidden())
        return false;
    return info.fileName().compare(getFileNameFromPath(path), Qt::CaseInsensitive) == 0;
}

namespace {
// mkdir from the deepest folder up: an existing folder costs one call, a new one a call per
// missing level.
bool makeNativeDirs(const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    // With only /a there, /a/b/c first fails with ENOENT, the call for /a/b succeeds, and the
    // second mkdir below then makes c.
    if (::mkdir(path.constData(), 0777) == 0)
        return true;
    // An existing folder ends here with EEXIST, so false also stands for "nothing new was made".
    if (errno != ENOENT)
        return false;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return false;
    // The result is not needed: if the parent is still missing, the mkdir below fails as well.
    makeNativeDirs(path.left(slash));
    return ::mkdir(path.constData(), 0777) == 0;
}
} // namespace

// Trailing slashes have to go first. With "/a/b/" the recursion would make "/a/b", and the last
// mkdir would then find it there and report a new folder as an old one.
bool makeDirs(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // One pass turns "////" into "//", so it is repeated until no pair is left.
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    return makeNativeDirs(QFile::encodeName(p));
}

QString getFileNameFromPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Leaves errno as the failed write set it, so callers can tell the reason if they read it before
// another call.
bool writeAllToDescriptor(int fd, QByteArrayView bytes)
{
    const char *d = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, d, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        d += n;
        left -= n;
    }
    return true;
}

bool writeWholeFile(const QString &path, QByteArrayView bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = writeAllToDescriptor(fd, bytes);
    // close() comes first in the test so that it runs even after a failed write; its own result
    // counts because some errors are reported only there.
    return ::close(fd) == 0 && written;
}

// On success `bytes` holds the file; after a failed read or a refused size it is empty. If the
// file cannot be opened, `bytes` keeps what it held.
bool readWholeFile(const QString &path, QByteArray &bytes, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    // The size is tested before the buffer is made, so a huge file costs no memory.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes;
    if (ok) {
        // The size read ahead; a file that grows meanwhile is read as far as it was then.
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            // 0 is the end of the file, reached early when it shrank, and counts as success; a
            // negative result is an error.
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += n;
        }
        bytes.truncate(got); // shrunk meanwhile
    }
    ::close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

// O_EXCL makes the test for an existing file and its creation one step, so two writers cannot both
// get the same new name.
NewFileResult writeNewFile(const QString &path, QByteArrayView bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return NewFileResult::NotNew;
    const bool written = writeAllToDescriptor(fd, bytes);
    return ::close(fd) == 0 && written ? NewFileResult::Written : NewFileResult::Failed;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        // The reason is read before the write is cancelled. Until commit() succeeds, only the
        // temporary file has changed.
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString folderWriteProblem(const QString &folder, qint64 bytes)
{
    auto describe = [](int err) {
        switch (err) {
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("the disk is full");
        case EROFS:
            return QStringLiteral("the disk is read-only");
        case EACCES:
        case EPERM:
            return QStringLiteral("permission denied");
        default:
            return QString::fromLocal8Bit(std::strerror(err));
        }
    };
    makeDirs(folder);
    if (!QFileInfo(folder).isDir()) {
        // The folder could not be made: its nearest existing parent tells why.
        QString parent = QFileInfo(folder).path();
        // Stops at the root at the latest, whose path() is the root itself.
        while (!QFileInfo(parent).isDir() && QFileInfo(parent).path() != parent)
            parent = QFileInfo(parent).path();
        const QByteArray probe = QFile::encodeName(parent + QStringLiteral("/.tollbrook-probe-dir"));
        if (::mkdir(probe.constData(), 0777) != 0)
            return describe(errno);
        ::rmdir(probe.constData());
        return QStringLiteral("the folder could not be made");
    }
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.tollbrook-probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return describe(errno);
    // Reserving the space asks the file system at once; where it cannot reserve, zeros are
    // written (up to 16 MiB).
    int err = ::posix_fallocate(fd, 0, std::max<qint64>(bytes, 1));
    if (err == EOPNOTSUPP || err == EINVAL)
        err = 0;
    else
        bytes = 0;
    const QByteArray chunk(64 * 1024, '\0');
    // After a reservation that worked or failed for good, bytes is 0 and nothing is written.
    // Otherwise a request of 100 MiB is cut to 16 MiB, which is 256 chunks of 64 KiB.
    for (qint64 left = std::min<qint64>(bytes, 16 << 20); left > 0 && err == 0;) {
        const qsizetype n = qsizetype(std::min<qint64>(left, chunk.size()));
        if (!writeAllToDescriptor(fd, QByteArrayView(chunk).first(n)))
            err = errno;
        left -= n;
    }
    // An earlier error is kept, since it is the one that explains the failure.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    ::unlink(probe.constData());
    return err ? describe(err) : QString();
}

int removeLeftoverPartFiles(const QString &folder)
{
    int removed = 0;
    QDirIterator it(folder, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // ".part" has 5 characters, so "index.html.part" is removed only if "index.html" is a file
        // beside it. A ".part" file without its partner stays.
        if (QFileInfo(path.chopped(5)).isFile() && QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace catalogue
