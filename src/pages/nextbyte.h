#pragma once
// Where the next of a few marker bytes stands in a text, found with the library's vector
// search instead of a test on every byte: each marker's last position is kept and looked
// up again only once the reader has passed it. Readers of pages move forward only.
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace pages {

template <std::size_t N>
class NextByte
{
public:
    NextByte(const char *text, qsizetype size, const std::array<char, N> &markers)
        : m_text(text), m_size(size), m_markers(markers)
    {
        m_at.fill(-1);
    }

    // The first position at or after `from` holding one of the markers; the text's size
    // when there is none. `from` never goes back between calls.
    qsizetype from(qsizetype from)
    {
        qsizetype best = m_size;
        for (std::size_t k = 0; k < N; ++k) {
            if (m_at[k] < from) {
                const void *hit = from < m_size
                    ? std::memchr(m_text + from, m_markers[k], std::size_t(m_size - from))
                    : nullptr;
                m_at[k] = hit ? static_cast<const char *>(hit) - m_text : m_size;
            }
            best = std::min(best, m_at[k]);
        }
        return best;
    }

private:
    const char *m_text;
    qsizetype m_size;
    std::array<char, N> m_markers;
    std::array<qsizetype, N> m_at;
};

} // namespace pages
