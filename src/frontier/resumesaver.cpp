/*
 * Writes crawl snapshots to disk on a worker thread that the first save starts. One slot holds the
 * next job, so a newer save replaces one not yet begun. The mutex guards the slot and flags, and
 * one condition variable wakes both the worker and threads waiting in flush().
 */
#include "frontier/resumesaver.h"

#include <QSaveFile>

#include <utility>

namespace frontier {

namespace {
bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
} // namespace

ResumeSaver::~ResumeSaver()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ResumeSaver::save(const QString &path, const Frontier &f)
{
    // The snapshot is taken on the caller's thread, so the worker never touches the live frontier.
    Job job{path, f.snapshot()};
    std::optional<Job> overtaken;
    {
        std::lock_guard lock(m_mutex);
        // The overtaken copy is let go outside the lock.
        overtaken = std::exchange(m_pending, std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

bool ResumeSaver::flush()
{
    std::unique_lock lock(m_mutex);
    // An empty slot alone is not enough: run() empties it before writing, and m_writing covers
    // that gap.
    m_changed.wait(lock, [this] { return !m_pending && !m_writing; });
    return !std::exchange(m_failed, false);
}

void ResumeSaver::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_pending; });
        if (!m_pending)
            return; // quitting, and nothing is left to write
        std::optional<Job> job = std::exchange(m_pending, std::nullopt);
        m_writing = true;
        lock.unlock();
        const bool ok = writeAtomically(job->path, resumeFileText(job->content, m_formatBytes));
        job.reset(); // the blocks it shared become the crawl's own again
        lock.lock();
        m_writing = false;
        // A later success does not clear an earlier failure; only flush() does.
        m_failed = m_failed || !ok;
        m_changed.notify_all();
    }
}

} // namespace frontier
