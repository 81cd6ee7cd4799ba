#pragma once
// Remembers recent answers of a pure text function: two generations of a hash, the older
// dropped when the newer fills, so what is still asked for stays and memory stays bounded
// however long the crawl. An answer found in the older generation moves to the newer one.
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace pages {

namespace memo_detail {
class Forgettable
{
public:
    virtual void clear() = 0;

protected:
    ~Forgettable() = default;
};

// The calling thread's memos.
inline std::vector<Forgettable *> &threadMemos()
{
    thread_local std::vector<Forgettable *> memos;
    return memos;
}
} // namespace memo_detail

// Empties every memo of the calling thread: what a crawl remembered is of no use once it
// is over, and a window left open should not hold it.
inline void forgetRecentAnswers()
{
    for (memo_detail::Forgettable *memo : memo_detail::threadMemos())
        memo->clear();
}

// Answers a generation for the crawl's memos: enough for the links a page shares with the
// pages around it. 8,192 held some 30 MB more on a 20,000-page site and was no faster.
inline constexpr qsizetype crawlMemoGeneration = 2048;

template <typename Key, typename Value>
class RecentMemo final : public memo_detail::Forgettable
{
public:
    // Used on the thread that made it.
    explicit RecentMemo(qsizetype generationSize = crawlMemoGeneration) : m_generationSize(generationSize)
    {
        memo_detail::threadMemos().push_back(this);
    }
    ~RecentMemo()
    {
        auto &memos = memo_detail::threadMemos();
        std::erase(memos, this);
    }
    RecentMemo(const RecentMemo &) = delete;
    RecentMemo &operator=(const RecentMemo &) = delete;

    void clear() override
    {
        m_recent.clear();
        m_older.clear();
    }

    // Forgets everything when the one outside value the answers depend on (the start URL,
    // the site folder ...) is not the one they were computed for.
    void dependOn(const QString &context)
    {
        if (context == m_context)
            return;
        clear();
        m_context = context;
    }

    // The remembered answer for `key`, or compute(key) remembered from now on.
    template <typename Compute>
    Value get(const Key &key, Compute compute)
    {
        if (const auto it = m_recent.constFind(key); it != m_recent.cend())
            return it.value();
        const auto old = m_older.constFind(key);
        Value value = old != m_older.cend() ? old.value() : compute(key);
        if (m_recent.size() >= m_generationSize) {
            m_older = std::exchange(m_recent, QHash<Key, Value>());
        }
        m_recent.insert(key, value);
        return value;
    }

private:
    qsizetype m_generationSize;
    QString m_context;
    QHash<Key, Value> m_recent;
    QHash<Key, Value> m_older;
};

} // namespace pages
