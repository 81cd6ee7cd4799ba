/*
 * Keeps two runs of the program from copying into the same site folder, through a lock file inside
 * it. acquire takes the lock and m_lock keeps it until release or the destructor; heldElsewhere
 * only probes and hands back a lock it happens to get.
 */
#include "crawl/sitelock.h"

#include "catalogue/files.h"

#include <QCoreApplication>
#include <QLockFile>

namespace crawl {

SiteLock::SiteLock() = default;

SiteLock::~SiteLock()
{
    release();
}

QString SiteLock::lockPath(const QString &siteFolder)
{
    return siteFolder + QStringLiteral("/crawl.lock");
}

bool SiteLock::acquire(const QString &siteFolder, const QString &siteName, QString *why)
{
    // While a lock is held the folder is not looked at, so call release before acquiring another
    // site.
    if (isHeld())
        return true;
    catalogue::makeDirs(siteFolder);
    // Kept local until tryLock succeeds, so a failed attempt never lands in m_lock.
    auto lock = std::make_unique<QLockFile>(lockPath(siteFolder));
    // Only a dead holder makes a lock stale: a crawl may run for hours.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    if (why) {
        // This error means another holder; the others mean the lock file could not be made.
        if (lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host, app;
            lock->getLockInfo(&pid, &host, &app);
            *why = QStringLiteral("The site \"%1\" is being copied by another run of the program "
                                  "(process %2).\r\nWait until that crawl ends, or stop it, then "
                                  "try again.")
                       .arg(siteName)
                       .arg(pid);
        } else {
            QString problem = catalogue::folderWriteProblem(siteFolder, 1);
            if (problem.isEmpty())
                problem = QStringLiteral("its lock file could not be made");
            *why = QStringLiteral("The site \"%1\" cannot be copied: its folder\r\n%2\r\ncannot be "
                                  "written (%3).\r\nFree some disk space or make the folder "
                                  "writable, then try again.")
                       .arg(siteName, siteFolder, problem);
        }
    }
    return false;
}

void SiteLock::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool SiteLock::isHeld() const
{
    return m_lock && m_lock->isLocked();
}

bool SiteLock::heldElsewhere(const QString &siteFolder, qint64 *holder)
{
    QLockFile probe(lockPath(siteFolder));
    probe.setStaleLockTime(0);
    qint64 pid = 0;
    QString host, app;
    if (!probe.getLockInfo(&pid, &host, &app))
        return false;
    if (pid == QCoreApplication::applicationPid())
        return false;
    // A lock left by a dead process does not count.
    if (probe.tryLock(0)) {
        // The probe itself owns the lock now and must give it up.
        probe.unlock();
        return false;
    }
    // Set before the error is checked, so the pid only means something when the result is true.
    if (holder)
        *holder = pid;
    return probe.error() == QLockFile::LockFailedError;
}

} // namespace crawl
