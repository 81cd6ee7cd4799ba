#pragma once
// One crawl per site at a time, across processes: a lock file in the site's folder. A lock
// left by a process that was killed is taken over; a live holder refuses the next crawl.
#include <QString>

#include <memory>

class QLockFile;

namespace crawl {

class SiteLock {
public:
    SiteLock();
    ~SiteLock();
    SiteLock(const SiteLock &) = delete;
    SiteLock &operator=(const SiteLock &) = delete;

    // Takes the lock of the site folder (made when missing). False when another process
    // holds it or the folder cannot be written; *why then says which and what to do.
    bool acquire(const QString &siteFolder, const QString &siteName, QString *why = nullptr);
    void release();
    bool isHeld() const;

    // The lock file of a site folder.
    static QString lockPath(const QString &siteFolder);
    // Whether a live process other than this one holds the site's lock; *holder gets its
    // process id.
    static bool heldElsewhere(const QString &siteFolder, qint64 *holder = nullptr);

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace crawl
