#pragma once
// The frontier: one record per URL the crawl knows, indexed by the URL. A record says what
// the URL is (page, picture, other file), where it stands (waiting, in flight, done,
// failed, skipped, excluded and why), what its transfer gave (bytes, HTTP or transfer
// error, content type, validators) and how it was found (depth, first referrer). The
// window's three lists are views of it: the records of one kind in the order they came.
//
// Built for a million URLs: a record is a few dozen bytes in blocks, URLs are kept as their
// encoded text in a shared arena, repeated texts (captions, errors, content types) once in
// a pool. A Store is the whole content; copying it is cheap (blocks are shared and copied
// only when written), so a save can take one and write it on another thread while the
// crawl goes on.
#include "url/url.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

namespace frontier {

// The list a URL belongs to; the numbers are the resume file's kinds less one.
enum class Kind : quint8 { Page = 0, Picture = 1, Other = 2 };
constexpr int kindCount = 3;

enum class State : quint8 { Waiting, InFlight, Done, Failed, Skipped, Excluded };
constexpr int stateCount = 6;
// Why a record is excluded: a rule refused its URL, its host's robots.txt did, or the rules
// refused where its URL redirects to.
enum class Reason : quint8 { None, Rule, Robots, Redirect };

using Id = quint32;
constexpr Id noId = 0xffffffffu;

struct Validators {
    QByteArray etag;
    QByteArray lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    friend bool operator==(const Validators &, const Validators &) = default;
};

// Texts many records share, each kept once; 0 stands for the empty text.
class TextPool {
public:
    TextPool() { m_texts.append(QString()); }
    quint32 intern(const QString &text);
    const QString &text(quint32 id) const { return m_texts.at(id); }
    qsizetype size() const { return m_texts.size(); }

private:
    QVector<QString> m_texts;
    QHash<QString, quint32> m_ids;
};

// The content of a frontier, copied cheaply (see above). Read-only outside the frontier.
class Store {
public:
    qsizetype size() const { return m_size; }
    bool isRemoved(Id id) const { return rec(id).flags & Removed; }

    // The URL (without fragment).
    url::Url url(Id id) const { return url::Url::fromEncoded(urlBytes(id).toByteArray()); }
    QByteArrayView urlBytes(Id id) const;
    // The text the resume file names the URL by: as it was read when it differs from the
    // form the URL gives today (so a file reads back as it was), else Url::toQueueText().
    QString queueText(Id id) const;

    Kind kind(Id id) const { return Kind(rec(id).kind); }
    State state(Id id) const { return State(rec(id).state & 0x0f); }
    Reason reason(Id id) const { return Reason(rec(id).state >> 4); }
    // Bytes of the transfer, -1 when not known.
    qint64 bytes(Id id) const { return rec(id).bytes; }
    // HTTP status of a failure (404), 0 for a failure without one (a time-out).
    int errorCode(Id id) const { return rec(id).code; }
    // What went wrong, as the transfer says it ("404 Not Found", "Timeout"); empty when not.
    const QString &errorText(Id id) const { return m_texts.text(rec(id).error); }
    const QString &contentType(Id id) const { return m_texts.text(rec(id).contentType); }
    int depth(Id id) const { return rec(id).depth; }
    // The record of the page that first named this one, or noId.
    Id referrer(Id id) const { return rec(id).referrer; }
    Validators validators(Id id) const;
    // The icon the list shows (the resume file keeps it).
    int icon(Id id) const;
    // The size column a resume file gave for the record, kept until its transfer ends
    // again ("12 KB": the exact size is not in the file).
    bool hasKeptCaption(Id id) const { return rec(id).flags & KeptCaption; }
    const QString &keptCaption(Id id) const { return m_texts.text(rec(id).caption); }

    // The records of one kind in the order they were added.
    const QVector<Id> &order(Kind k) const { return m_order[int(k)]; }

    // A row the resume file held that is no record of its own (the URL named again, or
    // not one the crawl can fetch): kept as read and written back in its place.
    struct Extra {
        Kind kind;
        Id after; // the record of the same kind it followed in the file, or noId
        QByteArray line; // without the line end
    };
    const QVector<Extra> &extras() const { return m_extras; }

    // Bytes the store takes (records, URL texts, lists, pool), for the benchmark.
    qint64 memoryUse() const;

protected:
    enum Flag : quint8 { Removed = 1, Verbatim = 2, OddIcon = 4, KeptCaption = 8 };
    struct Record {
        qint64 bytes = -1;
        quint32 urlRef = 0; // arena chunk << 20 | offset
        Id referrer = noId;
        quint32 caption = 0;
        quint32 error = 0;
        quint32 contentType = 0;
        quint32 validatorsRef = 0; // in the arena: ETag, LF, Last-Modified
        quint16 urlLength = 0;
        quint16 validatorsLength = 0;
        quint16 depth = 0;
        quint16 code = 0;
        quint8 icon = 0;
        quint8 kind = 0;
        quint8 state = 0; // State, and Reason in the high half
        quint8 flags = 0;
    };
    // 1,024 records (40 KB): small enough that the copy a write makes during a save is cheap.
    static constexpr int blockBits = 10;
    static constexpr int blockSize = 1 << blockBits;
    struct Block {
        std::array<Record, blockSize> records;
    };
    static constexpr int chunkBits = 20;
    static constexpr qsizetype chunkSize = qsizetype(1) << chunkBits;
    // URL and validator texts are appended and never changed, so a copy of the store reads
    // the bytes it knows while more are added behind them (a record that changes its
    // validators gets new ones: nothing shared is written).
    struct Chunk {
        std::unique_ptr<char[]> bytes{new char[chunkSize]};
        qsizetype used = 0;
    };

    const Record &rec(Id id) const { return m_blocks[id >> blockBits]->records[id & (blockSize - 1)]; }
    // The record, made this store's own first when a copy shares its block.
    Record &mut(Id id);
    Id append(QByteArrayView urlBytes, Kind kind);
    // Appends text to the arena; its reference.
    quint32 store(QByteArrayView bytes);
    QByteArrayView stored(quint32 ref, qsizetype length) const;

    std::vector<std::shared_ptr<Block>> m_blocks;
    std::vector<std::shared_ptr<Chunk>> m_chunks;
    qsizetype m_size = 0;
    std::array<QVector<Id>, kindCount> m_order;
    TextPool m_texts;
    QHash<Id, QString> m_verbatim;
    QHash<Id, int> m_oddIcons;
    QVector<Extra> m_extras;
};

class Frontier : public Store {
public:
    Frontier() = default;
    Frontier(const Frontier &) = delete;
    Frontier &operator=(const Frontier &) = delete;

    // The record of `u` (its fragment does not count), or noId.
    Id find(const url::Url &u) const;
    // The record whose URL is exactly these encoded bytes (a Url's resource()), or noId:
    // a look-up that parses nothing.
    Id findResource(QByteArrayView resource) const;
    bool contains(const url::Url &u) const { return find(u) != noId; }

    struct Added {
        Id id = noId;
        bool added = false; // false: the URL was known (id is its record) or cannot be held
    };
    // Adds `u` as a waiting record of `kind`, unless the frontier knows it: one record per
    // URL, whatever role it is named in again. Only web URLs are held.
    Added add(const url::Url &u, Kind kind, int depth = 0, Id referrer = noId);

    // The first waiting record of `kind` in list order, or noId.
    Id nextWaiting(Kind kind) const;

    void setState(Id id, State state, Reason reason = Reason::None);
    // A transfer has it: in flight until finish() or fail(), or release() puts it back.
    void take(Id id) { setState(id, State::InFlight); }
    void release(Id id);
    void finish(Id id, qint64 bytes);
    void fail(Id id, int code, const QString &text);
    void setContentType(Id id, const QString &type);
    void setValidators(Id id, const Validators &v);
    void setIcon(Id id, int icon);
    // Takes the record out of its list and the index (its id is not used again).
    void remove(Id id);
    void clear();

    // The list views: rows of one kind.
    int count(Kind k) const { return int(m_order[int(k)].size()); }
    Id at(Kind k, int row) const { return m_order[int(k)].at(row); }
    int rowOf(Id id) const;
    // Records of a kind in a state.
    int countOf(Kind k, State s) const { return m_counts[int(k)][int(s)]; }
    qsizetype recordCount() const { return m_live; }

    // What a save writes: the content as it is now, to be read on any thread.
    Store snapshot() const { return *this; }

    // Told of every change, for a list model or a record of changes.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void recordAdded(Id) {}
        virtual void recordChanged(Id) {}
        virtual void recordRemoved(Id, Kind, int /*row*/) {}
        virtual void frontierReset() {}
    };
    void addObserver(Observer *o) { m_observers.push_back(o); }
    void removeObserver(Observer *o) { std::erase(m_observers, o); }

    qint64 memoryUse() const;

    // The text the record is named by where the URL type writes it otherwise (as a resume
    // file or the crawl wrote it); the size column to show until its transfer ends again.
    void keepQueueText(Id id, const QString &text);
    void keepCaption(Id id, const QString &caption);
    // The records named by a kept text.
    const QHash<Id, QString> &keptTexts() const { return m_verbatim; }

private:
    friend class ResumeReader;

    // Used by the resume reader: a row that is no record of its own.
    void addExtra(Kind kind, QByteArray line);

    struct Slot {
        quint32 hash;
        Id id; // noId: empty
    };
    static quint32 hashOf(QByteArrayView bytes);
    qsizetype slotOf(QByteArrayView bytes, quint32 hash) const;
    void grow();
    void noteState(Id id, State from, State to);
    void changed(Id id);

    std::vector<Slot> m_slots;
    qsizetype m_live = 0;
    std::array<std::array<int, stateCount>, kindCount> m_counts{};
    // Per kind: no row before this one is waiting.
    mutable std::array<int, kindCount> m_cursor{};
    std::vector<Observer *> m_observers;
};

} // namespace frontier
