#pragma once
// Paths met while reading a copy back, each with a small value, kept compactly: a check of
// a copy of tens of thousands of files meets as many paths, and a QString per path (with
// the site folder in front of each) costs several times the path itself. The table keeps
// each path once, as UTF-8 in one shared buffer, and finds it through a 64-bit hash; two
// paths sharing a hash are told apart by comparing the kept text, so a collision costs a
// second look-up, never a wrong answer.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringView>

#include <functional>

namespace engine {

template <typename Value>
class PathTable {
public:
    using HashFunction = std::function<quint64(QByteArrayView)>;

    // `hash` is for tests that need paths to collide; by default Qt's hash of the bytes.
    explicit PathTable(HashFunction hash = {}) : m_hash(std::move(hash)) {}

    // The value kept for `path`, or nullptr. Valid until the next insert.
    const Value *find(QStringView path) const
    {
        const QByteArray key = path.toUtf8();
        const auto it = m_byHash.constFind(hashOf(key));
        if (it == m_byHash.cend())
            return nullptr;
        if (textAt(it.value()) == key)
            return &it.value().value;
        const auto other = m_collided.constFind(key);
        return other == m_collided.cend() ? nullptr : &other.value();
    }

    bool contains(QStringView path) const { return find(path) != nullptr; }

    // Keeps `value` for `path`, replacing a value kept before.
    void insert(QStringView path, const Value &value)
    {
        const QByteArray key = path.toUtf8();
        const quint64 h = hashOf(key);
        const auto it = m_byHash.find(h);
        if (it == m_byHash.end()) {
            m_byHash.insert(h, Slot{quint32(m_text.size()), quint32(key.size()), value});
            m_text.append(key);
        } else if (textAt(it.value()) == key) {
            it.value().value = value;
        } else {
            m_collided.insert(key, value); // a second path with the same hash: kept whole
        }
    }

    qsizetype size() const { return m_byHash.size() + m_collided.size(); }

private:
    struct Slot {
        quint32 offset; // into m_text
        quint32 length;
        Value value;
    };

    quint64 hashOf(QByteArrayView key) const { return m_hash ? m_hash(key) : quint64(qHash(key)); }
    QByteArrayView textAt(const Slot &slot) const
    {
        return QByteArrayView(m_text).sliced(slot.offset, slot.length);
    }

    HashFunction m_hash;
    QByteArray m_text;               // every path kept in m_byHash, one after another
    QHash<quint64, Slot> m_byHash;   // the first path met with each hash
    QHash<QByteArray, Value> m_collided; // later paths whose hash was already taken
};

} // namespace engine
