#include "catalogue/files.h"

#include "branding.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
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
    if (::mkdir(path.constData(), 0777) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return false;
    makeNativeDirs(path.left(slash));
    return ::mkdir(path.constData(), 0777) == 0;
}
} // namespace

bool makeDirs(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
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
    return ::close(fd) == 0 && written;
}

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

} // namespace catalogue
