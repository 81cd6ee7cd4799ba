#pragma once
// Files replaced on a thread of their own (each through writeFileAtomically), so that a
// crawl's periodic saves never hold the event loop while the disk syncs. Only the newest
// text per path is kept: a save overtaken by a later one before it started is not written.
#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace catalogue {

class BackgroundWriter {
public:
    BackgroundWriter() = default;
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;
    // Waits for everything handed over.
    ~BackgroundWriter();

    void write(const QString &path, QByteArray bytes);
    // The same with the text made on the writer's thread: `make` must only read what it
    // holds itself (copies taken by the caller).
    void write(const QString &path, std::function<QByteArray()> make);
    // Waits until everything handed over is on disk. False when a write failed since the
    // last flush (that file keeps its previous text).
    bool flush();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, std::function<QByteArray()>> m_pending;
    bool m_writing = false;
    bool m_failed = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace catalogue
