#pragma once
// What the fuzz targets share: a check that holds in release builds too (the replay tests
// run in the normal RelWithDebInfo build, where assert() is compiled out), and a scratch
// folder for the loaders that only read files.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);   \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace fuzzsupport {

// One temporary folder per process, made on first use and removed at exit. Never destroyed
// itself: the exit handler that removes the folder runs after static destructors.
inline const QString &scratchFolder()
{
    static const QString *folder = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/tb-fuzz-XXXXXX";
        const char *made = ::mkdtemp(pattern.data());
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        const QString *path = new QString(QString::fromLocal8Bit(made));
        std::atexit([] { QDir(scratchFolder()).removeRecursively(); });
        return path;
    }();
    return *folder;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

} // namespace fuzzsupport
