#pragma once
// A text built from many short pieces, as the passes over a page build theirs: each piece
// is copied through a pointer into room made ahead, without QByteArray's general append.
#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace pages {

class ByteWriter
{
public:
    explicit ByteWriter(qsizetype expected)
    {
        m_text.resize(std::max<qsizetype>(expected, 64));
        m_at = m_text.data();
        m_end = m_at + m_text.size();
    }
    ByteWriter(const ByteWriter &) = delete;
    ByteWriter &operator=(const ByteWriter &) = delete;

    void append(const char *bytes, qsizetype n)
    {
        if (n <= 0)
            return;
        if (n > m_end - m_at)
            grow(n);
        std::memcpy(m_at, bytes, size_t(n));
        m_at += n;
    }
    ByteWriter &operator+=(QByteArrayView bytes)
    {
        append(bytes.data(), bytes.size());
        return *this;
    }
    ByteWriter &operator+=(char c)
    {
        if (m_at == m_end)
            grow(1);
        *m_at++ = c;
        return *this;
    }
    // The text written so far; the writer is empty afterwards.
    QByteArray take()
    {
        m_text.truncate(m_at - m_text.constData());
        m_at = m_end = nullptr;
        return std::move(m_text);
    }

private:
    void grow(qsizetype n)
    {
        const qsizetype used = m_at - m_text.constData();
        m_text.resize(std::max(m_text.size() * 2, used + n));
        m_at = m_text.data() + used;
        m_end = m_text.data() + m_text.size();
    }

    QByteArray m_text;
    char *m_at = nullptr;
    char *m_end = nullptr;
};

} // namespace pages
