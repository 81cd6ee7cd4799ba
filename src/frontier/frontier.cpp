/*
 * Keeps one record per URL in fixed-size blocks, the URL bytes in an append-only arena, and a hash
 * index with linear probing over both. add() looks the bytes up, appends text and record, then
 * enters the id in the index and the counts. State changes pass through setState(), which keeps
 * the counts and the per-kind cursor in step before observers hear of them. Record writes go
 * through mut(), which first separates a block from copies of the store, so a snapshot keeps what
 * it saw.
 */
#include "frontier/frontier.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace frontier {

quint32 TextPool::intern(const QString &text)
{
    // Id 0 is the empty text the constructor put there, so the zeroed text fields of a new record
    // read as empty.
    if (text.isEmpty())
        return 0;
    if (const auto it = m_ids.constFind(text); it != m_ids.cend())
        return it.value();
    const quint32 id = quint32(m_texts.size());
    m_texts.append(text);
    m_ids.insert(text, id);
    return id;
}

QByteArrayView Store::stored(quint32 ref, qsizetype length) const
{
    // The high 12 bits choose the chunk and the low 20 the offset: 0x00300010 is byte 16 of chunk
    // 3. The view points into the arena and owns nothing.
    const Chunk &c = *m_chunks[ref >> chunkBits];
    return QByteArrayView(c.bytes.get() + (ref & (chunkSize - 1)), length);
}

QByteArrayView Store::urlBytes(Id id) const
{
    const Record &r = rec(id);
    return stored(r.urlRef, r.urlLength);
}

Validators Store::validators(Id id) const
{
    const Record &r = rec(id);
    // The length tells whether there are validators; reference 0 is also a real place, the start
    // of the first chunk.
    if (r.validatorsLength == 0)
        return {};
    const QByteArrayView both = stored(r.validatorsRef, r.validatorsLength);
    const qsizetype lf = both.indexOf('\n');
    return {both.first(lf).toByteArray(), both.sliced(lf + 1).toByteArray()};
}

quint32 Store::store(QByteArrayView bytes)
{
    // A text is never split, since stored() hands out one contiguous view; the unused tail of the
    // previous chunk is left behind.
    if (m_chunks.empty() || m_chunks.back()->used + bytes.size() > chunkSize)
        m_chunks.push_back(std::make_shared<Chunk>());
    Chunk &c = *m_chunks.back();
    std::memcpy(c.bytes.get() + c.used, bytes.data(), size_t(bytes.size()));
    const quint32 ref = quint32((m_chunks.size() - 1) << chunkBits) | quint32(c.used);
    c.used += bytes.size();
    return ref;
}

QString Store::queueText(Id id) const
{
    if (rec(id).flags & Verbatim)
        return m_verbatim.value(id);
    // The stored text is "scheme://" + the queue text: web URLs only.
    const QByteArrayView bytes = urlBytes(id);
    const qsizetype from = bytes.indexOf("://") + 3;
    return QString::fromLatin1(bytes.sliced(from));
}

int Store::icon(Id id) const
{
    const Record &r = rec(id);
    // The record has one byte for the icon, so numbers outside 0 to 255 live in a side table and
    // the flag says to look there.
    return (r.flags & OddIcon) ? m_oddIcons.value(id) : r.icon;
}

Store::Record &Store::mut(Id id)
{
    // The reference returned must not be kept across a copy of the store: a write through it would
    // then reach the block the copy reads.
    std::shared_ptr<Block> &block = m_blocks[id >> blockBits];
    // A copy of the store (a save in progress) shares it: this store takes its own.
    if (block.use_count() > 1)
        block = std::make_shared<Block>(*block);
    else
        // A copy let go on the saver's thread has finished reading the block.
        std::atomic_thread_fence(std::memory_order_acquire);
    return block->records[id & (blockSize - 1)];
}

Id Store::append(QByteArrayView bytes, Kind kind)
{
    const quint32 ref = store(bytes);
    const Id id = Id(m_size);
    // Id 1024 is the first of the second block. The block has to exist before mut() is called for
    // the id.
    if ((m_size & (blockSize - 1)) == 0)
        m_blocks.push_back(std::make_shared<Block>());
    ++m_size;
    Record &r = mut(id);
    r = Record();
    r.urlRef = ref;
    r.urlLength = quint16(bytes.size());
    r.kind = quint8(kind);
    m_order[int(kind)].append(id);
    return id;
}

qint64 Store::memoryUse() const
{
    // Chunks count at full size however little they hold, and blocks shared with a copy count in
    // both stores.
    qint64 total = qint64(m_blocks.size()) * qint64(sizeof(Block) + 32)
        + qint64(m_chunks.size()) * qint64(chunkSize + sizeof(Chunk) + 32);
    for (const QVector<Id> &o : m_order)
        total += o.capacity() * qint64(sizeof(Id));
    for (qsizetype i = 0; i < m_texts.size(); ++i)
        total += 64 + m_texts.text(quint32(i)).capacity() * 2;
    total += (m_verbatim.size() + m_oddIcons.size()) * 96;
    for (const Extra &e : m_extras)
        total += 48 + e.line.capacity();
    return total;
}

// --- Frontier ---------------------------------------------------------------------------

quint32 Frontier::hashOf(QByteArrayView bytes)
{
    // FNV-1a: cheap for short texts and spreads them well enough for linear probing.
    quint32 h = 2166136261u;
    for (const char c : bytes)
        h = (h ^ quint8(c)) * 16777619u;
    return h;
}

qsizetype Frontier::slotOf(QByteArrayView bytes, quint32 hash) const
{
    // The result is the slot holding these bytes or the empty one where they belong. Nothing else
    // ends the loop, so the table must keep an empty slot, and its size must be a power of two for
    // the mask to work.
    const qsizetype mask = qsizetype(m_slots.size()) - 1;
    for (qsizetype i = hash & mask;; i = (i + 1) & mask) {
        const Slot &s = m_slots[size_t(i)];
        if (s.id == noId || (s.hash == hash && urlBytes(s.id) == bytes))
            return i;
    }
}

void Frontier::grow()
{
    std::vector<Slot> old = std::move(m_slots);
    // Starting at 1024 and doubling keeps the size a power of two.
    m_slots.assign(std::max<size_t>(1024, old.size() * 2), Slot{0, noId});
    const qsizetype mask = qsizetype(m_slots.size()) - 1;
    for (const Slot &s : old) {
        if (s.id == noId)
            continue;
        // The saved hash is enough to place an entry again: the entries are known to differ, so no
        // URL bytes are compared.
        qsizetype i = s.hash & mask;
        while (m_slots[size_t(i)].id != noId)
            i = (i + 1) & mask;
        m_slots[size_t(i)] = s;
    }
}

Id Frontier::find(const url::Url &u) const
{
    // Before the first add() there are no slots to probe. On a miss the empty slot's own id, noId,
    // is the answer.
    if (m_slots.empty() || !u.isValid())
        return noId;
    const QByteArrayView bytes = u.resource();
    return m_slots[size_t(slotOf(bytes, hashOf(bytes)))].id;
}

Id Frontier::findResource(QByteArrayView bytes) const
{
    if (m_slots.empty() || bytes.isEmpty())
        return noId;
    return m_slots[size_t(slotOf(bytes, hashOf(bytes)))].id;
}

Frontier::Added Frontier::add(const url::Url &u, Kind kind, int depth, Id referrer)
{
    if (!u.isWeb())
        return {};
    const QByteArrayView bytes = u.resource();
    const quint32 hash = hashOf(bytes);
    // Kept under seven in ten slots used, so a probe stays short.
    if (qsizetype(m_live + 1) * 10 > qsizetype(m_slots.size()) * 7)
        grow();
    const qsizetype slot = slotOf(bytes, hash);
    // The known record keeps its kind, depth and referrer. A valid id with added false tells this
    // case from a refusal, which gives noId.
    if (m_slots[size_t(slot)].id != noId)
        return {m_slots[size_t(slot)].id, false};
    // noId must not become a real id, and a chunk number has only 12 bits in a reference, so 4096
    // chunks are the limit.
    if (m_size >= qsizetype(noId) - 1 || m_chunks.size() >= (size_t(1) << (32 - chunkBits)))
        return {};
    const Id id = append(bytes, kind);
    Record &r = mut(id);
    r.depth = quint16(std::clamp(depth, 0, 0xffff));
    r.referrer = referrer;
    m_slots[size_t(slot)] = Slot{hash, id};
    ++m_live;
    ++m_counts[int(kind)][int(State::Waiting)];
    for (Observer *o : m_observers)
        o->recordAdded(id);
    return {id, true};
}

Id Frontier::nextWaiting(Kind kind) const
{
    const QVector<Id> &order = m_order[int(kind)];
    int &cursor = m_cursor[int(kind)];
    // With nothing waiting the scan is skipped. Putting the cursor at the end is right because new
    // records are appended there or later.
    if (m_counts[int(kind)][int(State::Waiting)] == 0) {
        cursor = int(order.size());
        return noId;
    }
    for (int row = cursor; row < order.size(); ++row) {
        if (state(order[row]) == State::Waiting) {
            // The cursor stops on the record, not past it: the record is still waiting, and a
            // second call returns it again until its state changes.
            cursor = row;
            return order[row];
        }
    }
    cursor = int(order.size());
    return noId;
}

int Frontier::rowOf(Id id) const
{
    if (id >= Id(m_size) || isRemoved(id))
        return -1;
    // A list holds its records in the order they were added, which is the order of ids.
    const QVector<Id> &order = m_order[int(kind(id))];
    const auto it = std::lower_bound(order.cbegin(), order.cend(), id);
    return it != order.cend() && *it == id ? int(it - order.cbegin()) : -1;
}

void Frontier::noteState(Id id, State from, State to)
{
    const int k = int(kind(id));
    --m_counts[k][int(from)];
    ++m_counts[k][int(to)];
    // A row behind the cursor that waits again pulls it back, or nextWaiting() would pass it over:
    // with the cursor at 5, releasing row 2 sets it to 2.
    if (to == State::Waiting) {
        const int row = rowOf(id);
        if (row >= 0 && row < m_cursor[k])
            m_cursor[k] = row;
    }
}

void Frontier::changed(Id id)
{
    for (Observer *o : m_observers)
        o->recordChanged(id);
}

void Frontier::setState(Id id, State s, Reason reason)
{
    if (id >= Id(m_size) || isRemoved(id))
        return;
    const State from = state(id);
    if (s != State::Excluded)
        reason = Reason::None;
    // The state takes the low half and the reason the high half: Excluded (5) by Robots (2) is
    // stored as 0x25.
    mut(id).state = quint8(quint8(s) | (quint8(reason) << 4));
    noteState(id, from, s);
    changed(id);
}

void Frontier::release(Id id)
{
    // A release that comes after finish() or fail() changes nothing.
    if (id < Id(m_size) && state(id) == State::InFlight)
        setState(id, State::Waiting);
}

void Frontier::finish(Id id, qint64 bytes)
{
    if (id >= Id(m_size) || isRemoved(id))
        return;
    // The fields are filled in before setState(), because that call tells the observers, who
    // should find the finished record.
    Record &r = mut(id);
    r.bytes = bytes;
    r.caption = 0;
    r.flags &= ~KeptCaption;
    r.error = 0;
    r.code = 0;
    setState(id, State::Done);
}

void Frontier::fail(Id id, int code, const QString &text)
{
    if (id >= Id(m_size) || isRemoved(id))
        return;
    const quint32 error = m_texts.intern(text);
    Record &r = mut(id);
    r.caption = 0;
    r.flags &= ~KeptCaption;
    r.error = error;
    r.code = quint16(std::clamp(code, 0, 0xffff));
    setState(id, State::Failed);
}

void Frontier::setContentType(Id id, const QString &type)
{
    if (id >= Id(m_size))
        return;
    const quint32 t = m_texts.intern(type);
    mut(id).contentType = t;
    changed(id);
}

void Frontier::setValidators(Id id, const Validators &v)
{
    if (id >= Id(m_size))
        return;
    // Header values hold no line feed; ones too long to keep are not kept.
    const QByteArray both = v.etag + '\n' + v.lastModified;
    // The joined text must fit the 16-bit length, and a line feed in the ETag would move the split
    // point. When the new values are not kept, the length becomes 0 and earlier validators are
    // dropped as well.
    const bool keep = !v.isEmpty() && both.size() <= 0xffff && !v.etag.contains('\n');
    const quint32 ref = keep ? store(both) : 0;
    Record &r = mut(id);
    r.validatorsRef = ref;
    r.validatorsLength = keep ? quint16(both.size()) : 0;
}

void Frontier::setIcon(Id id, int icon)
{
    if (id >= Id(m_size))
        return;
    Record &r = mut(id);
    if (icon >= 0 && icon < 256) {
        r.icon = quint8(icon);
        if (r.flags & OddIcon) {
            r.flags &= ~OddIcon;
            m_oddIcons.remove(id);
        }
    } else {
        r.flags |= OddIcon;
        m_oddIcons.insert(id, icon);
    }
    changed(id);
}

void Frontier::keepQueueText(Id id, const QString &text)
{
    mut(id).flags |= Verbatim;
    m_verbatim.insert(id, text);
}

void Frontier::keepCaption(Id id, const QString &caption)
{
    const quint32 c = m_texts.intern(caption);
    Record &r = mut(id);
    r.caption = c;
    r.flags |= KeptCaption;
}

void Frontier::addExtra(Kind kind, QByteArray line)
{
    const QVector<Id> &order = m_order[int(kind)];
    // The anchor is the last record of this kind so far, which lets the writer put the line back
    // behind it.
    m_extras.append(Extra{kind, order.isEmpty() ? noId : order.back(), std::move(line)});
}

void Frontier::remove(Id id)
{
    if (id >= Id(m_size) || isRemoved(id))
        return;
    const QByteArrayView bytes = urlBytes(id);
    const qsizetype mask = qsizetype(m_slots.size()) - 1;
    qsizetype hole = slotOf(bytes, hashOf(bytes));
    // Backward-shift deletion: later entries of the probe run move up into the hole.
    for (qsizetype next = (hole + 1) & mask; m_slots[size_t(next)].id != noId; next = (next + 1) & mask) {
        const qsizetype home = m_slots[size_t(next)].hash & mask;
        // An entry stays if its home lies after the hole and no later than its present slot,
        // counted around the table's end. With the hole at 4 and an entry at 5, home 5 stays, but
        // home 3 moves, since its probe would stop at the emptied slot 4.
        const bool between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!between) {
            m_slots[size_t(hole)] = m_slots[size_t(next)];
            hole = next;
        }
    }
    m_slots[size_t(hole)] = Slot{0, noId};
    const Kind k = kind(id);
    // The row must be found before the Removed flag is set, as rowOf() answers -1 afterwards.
    const int row = rowOf(id);
    --m_counts[int(k)][int(state(id))];
    mut(id).flags |= Removed;
    m_order[int(k)].remove(row);
    // Later rows move up by one, so the cursor follows to stay on the same record.
    if (row < m_cursor[int(k)])
        --m_cursor[int(k)];
    --m_live;
    for (Observer *o : m_observers)
        o->recordRemoved(id, k, row);
}

void Frontier::clear()
{
    // Only the content is replaced: observers stay registered, and a snapshot keeps its blocks
    // through its own pointers. Ids start at 0 again.
    static_cast<Store &>(*this) = Store();
    m_slots.clear();
    m_live = 0;
    m_counts = {};
    m_cursor = {};
    for (Observer *o : m_observers)
        o->frontierReset();
}

qint64 Frontier::memoryUse() const
{
    return Store::memoryUse() + qint64(m_slots.capacity() * sizeof(Slot));
}

} // namespace frontier
