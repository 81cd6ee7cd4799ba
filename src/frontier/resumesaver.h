#pragma once
// Saves of the resume file that never hold the caller: save() takes the frontier's content
// as it is (a cheap copy, see Store) and the saver's own thread makes the text and writes
// it through a temporary file renamed into place. A save overtaken by a newer one before it
// started is not written.
#include "frontier/resumecodec.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace frontier {

class ResumeSaver {
public:
    explicit ResumeSaver(FormatBytes formatBytes) : m_formatBytes(formatBytes) {}
    ResumeSaver(const ResumeSaver &) = delete;
    ResumeSaver &operator=(const ResumeSaver &) = delete;
    // Waits for the save handed over last.
    ~ResumeSaver();

    void save(const QString &path, const Frontier &f);
    // Waits until the last save is on disk. False when a save failed since the last flush
    // (that file keeps its previous text).
    bool flush();

private:
    struct Job {
        QString path;
        Store content;
    };
    void run();

    FormatBytes m_formatBytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_pending;
    bool m_writing = false;
    bool m_failed = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace frontier
