// HTML scanning and rewriting: every reference lies inside the page, none overlap, and a
// page rewritten with new URLs keeps every byte outside the edited values and reads back
// with exactly the new URLs.
#include "fuzzcheck.h"
#include "pages/htmlscan.h"

#include <algorithm>
#include <cstdint>
#include <optional>

using namespace pages;

namespace {
// A replacement that needs escaping in every context (quotes, "&", "<", "=") but holds no
// blank or comma, which would split a srcset candidate when read back.
QByteArray replacementFor(qsizetype ref, qsizetype url)
{
    return "n" + QByteArray::number(ref) + "_" + QByteArray::number(url) + "/a\"b'c&amp;d<e>f=g`";
}

struct Range {
    qsizetype start, end;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView page(reinterpret_cast<const char *>(data), qsizetype(size));
    const HtmlScan scan = scanHtml(page);

    QList<Range> ranges;
    QList<ByteEdit> edits;
    QList<QList<QByteArray>> expectedUrls;
    for (qsizetype r = 0; r < scan.refs.size(); ++r) {
        const HtmlRef &ref = scan.refs[r];
        FUZZ_CHECK(ref.start >= 0 && ref.length >= 0 && ref.start + ref.length <= page.size());
        FUZZ_CHECK(ref.quote == 0 || ref.quote == '"' || ref.quote == '\'');
        if (ref.role == RefRole::Stylesheet)
            FUZZ_CHECK(ref.tagStart >= 0 && ref.tagStart <= ref.start
                       && ref.start + ref.length <= ref.tagEnd && ref.tagEnd <= page.size());
        ranges.append({ref.start, ref.start + ref.length});
        QList<std::optional<QByteArray>> replacements;
        QList<QByteArray> urls;
        for (qsizetype u = 0; u < ref.urls.size(); ++u) {
            const UrlSpan &s = ref.urls[u];
            FUZZ_CHECK(s.offset >= 0 && s.length >= 0 && s.offset + s.length <= ref.value.size());
            if (u > 0)
                FUZZ_CHECK(s.offset >= ref.urls[u - 1].offset + ref.urls[u - 1].length);
            replacements.append(replacementFor(r, u));
            urls.append(replacementFor(r, u));
        }
        expectedUrls.append(urls);
        if (const auto edit = attributeEdit(page, ref, replacements)) {
            // Only the value as written changes (quotes may be added around an unquoted one).
            FUZZ_CHECK(edit->start >= ref.start && edit->length >= 0
                       && edit->start + edit->length <= ref.start + ref.length);
            edits.append(*edit);
        } else {
            // No edit means nothing changed: every URL was already its replacement.
            for (qsizetype u = 0; u < ref.urls.size(); ++u)
                FUZZ_CHECK(ref.urlAt(int(u)) == urls[u]);
        }
    }
    for (const HtmlStyle &style : scan.styles) {
        FUZZ_CHECK(style.start >= 0 && style.length >= 0
                   && style.start + style.length <= page.size());
        ranges.append({style.start, style.start + style.length});
        if (style.attribute) {
            const ByteEdit e = styleAttributeEdit(page, style, style.text + " ;x:\"'&<>");
            FUZZ_CHECK(e.start == style.start && e.length == style.length);
            edits.append(e);
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range &a, const Range &b) { return a.start < b.start; });
    for (qsizetype i = 1; i < ranges.size(); ++i)
        FUZZ_CHECK(ranges[i].start >= ranges[i - 1].end);

    // The rewrite keeps the untouched segments byte for byte.
    const QByteArray out = applyEdits(page, edits);
    std::sort(edits.begin(), edits.end(),
              [](const ByteEdit &a, const ByteEdit &b) { return a.start < b.start; });
    qsizetype in = 0, at = 0;
    for (const ByteEdit &e : edits) {
        FUZZ_CHECK(e.start >= in);
        const qsizetype keep = e.start - in;
        FUZZ_CHECK(at + keep <= out.size());
        FUZZ_CHECK(QByteArrayView(out).sliced(at, keep) == page.sliced(in, keep));
        at += keep;
        FUZZ_CHECK(QByteArrayView(out).sliced(at).startsWith(QByteArrayView(e.bytes)));
        at += e.bytes.size();
        in = e.start + e.length;
    }
    FUZZ_CHECK(out.size() - at == page.size() - in);
    FUZZ_CHECK(QByteArrayView(out).sliced(at) == page.sliced(in));

    // Read back, the rewritten page has the same references, now with the new URLs.
    const HtmlScan again = scanHtml(out);
    FUZZ_CHECK(again.refs.size() == scan.refs.size());
    for (qsizetype r = 0; r < again.refs.size(); ++r) {
        const HtmlRef &ref = again.refs[r];
        FUZZ_CHECK(ref.role == scan.refs[r].role && ref.attribute == scan.refs[r].attribute);
        FUZZ_CHECK(ref.urls.size() == expectedUrls[r].size());
        for (qsizetype u = 0; u < ref.urls.size(); ++u) {
            QByteArray url = ref.urlAt(int(u));
            // A refresh URL may come back with quotes (or a leading "u") percent-escaped so
            // that it reads back whole; the replacements hold no "%" of their own.
            if (ref.tag == "meta")
                url = QByteArray::fromPercentEncoding(url);
            if (url != expectedUrls[r][u])
                std::fprintf(stderr, "<%s %s>: read back \"%s\"\n", ref.tag.constData(),
                             ref.attribute.constData(), url.constData());
            FUZZ_CHECK(url == expectedUrls[r][u]);
        }
    }
    return 0;
}
