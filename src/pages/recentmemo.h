#pragma once
// Remembers recent answers of a pure text function: two generations of a hash, the older
// dropped when the newer fills, so what is still asked for stays and memory stays bounded
// however long the crawl. An answer found in the older generation moves to the newer one.
#include <QHash>
#include <QString>

#include <utility>

namespace pages {

template <typename Key, typename Value>
class RecentMemo
{
public:
    explicit RecentMemo(qsizetype generationSize) : m_generationSize(generationSize) {}

    void clear()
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
