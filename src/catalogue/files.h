#pragma once
// Small file helpers shared by the whole program. Paths use "/" on this platform.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace catalogue {

// Per-user application data folder + product name, no trailing separator
// ($XDG_DATA_HOME/Tollbrook Downloader). Computed once, on first use.
QString appDataFolder();
// appDataFolder() + "/Downloaded Sites/" + name
QString siteFolder(const QString &siteName);

// True when a plain, non-hidden file exists at the path; its name compared without case.
bool fileExists(const QString &path);
// Creates every folder along the path ("\" taken as "/"); failures are ignored. True when
// the last folder did not exist before and was made now (so it holds nothing yet).
bool makeDirs(const QString &path);
// The part after the last separator; the whole text when there is none.
QString getFileNameFromPath(const QString &path);

// Replaces `path` with `bytes` through a temporary file renamed into place, so a failed
// write (full disk, read-only folder) leaves the previous file intact. On failure returns
// false and puts a readable reason into *error when given.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Writes all of `bytes` to the open descriptor, going on after short writes and
// interruptions; false when the system refuses.
bool writeAllToDescriptor(int fd, QByteArrayView bytes);
// Creates `path` (or empties the file there) and writes `bytes` to it with plain system
// calls: a crawl writes thousands of files and each call it saves counts. False on failure,
// which may leave part of the bytes behind.
bool writeWholeFile(const QString &path, QByteArrayView bytes);

// Reads the whole file at `path` into `bytes` with plain system calls (a check of a copy
// reads thousands of pages). False when it cannot be opened or read, or holds more than
// `maxBytes`.
bool readWholeFile(const QString &path, QByteArray &bytes, qint64 maxBytes);

// Creates `path` holding `bytes` when no file of that name exists yet. Written: done.
// Failed: created but not fully written (the caller decides what to do with it). NotNew:
// nothing was done (the file exists, or it could not be created).
enum class NewFileResult { Written, Failed, NotNew };
NewFileResult writeNewFile(const QString &path, QByteArrayView bytes);

// Whether a file of `bytes` bytes can be written into `folder` now (made when missing): a
// test file is written and removed. Empty when it can; otherwise why not, in words ("the
// disk is full", "the disk is read-only", ...).
QString folderWriteProblem(const QString &folder, qint64 bytes);

// Removes "NAME.part" files below `folder` that sit beside their "NAME": the temporary copy
// of a replaced page that a killed process left before renaming it. Returns how many.
int removeLeftoverPartFiles(const QString &folder);

} // namespace catalogue
