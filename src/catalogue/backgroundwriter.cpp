/*
 * Writes files on a single thread that the first write() starts. write() stores a function under
 * its path in m_pending, run() swaps the whole map out and works through it unlocked, and
 * m_writing tells flush() that a batch already taken is not finished yet. One condition variable
 * wakes both sides, hence notify_all().
 */
#include "catalogue/backgroundwriter.h"

#include "catalogue/files.h"

#include <utility>

namespace catalogue {

BackgroundWriter::~BackgroundWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundWriter::write(const QString &path, QByteArray bytes)
{
    write(path, [bytes = std::move(bytes)] { return bytes; });
}

void BackgroundWriter::write(const QString &path, std::function<QByteArray()> make)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending[path] = std::move(make);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

bool BackgroundWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending.empty() && !m_writing; });
    return !std::exchange(m_failed, false);
}

void BackgroundWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_pending.empty(); });
        if (m_pending.empty())
            return; // quitting, and nothing is left to write
        std::map<QString, std::function<QByteArray()>> batch;
        batch.swap(m_pending);
        m_writing = true;
        lock.unlock();
        bool ok = true;
        // The write stands before "&& ok", so one failure does not keep the later files of the
        // batch from being written.
        for (const auto &[path, make] : batch)
            ok = writeFileAtomically(path, make()) && ok;
        lock.lock();
        m_writing = false;
        m_failed = m_failed || !ok;
        m_changed.notify_all();
    }
}

} // namespace catalogue
