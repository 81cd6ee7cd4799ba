// Style sheet scanning: references lie inside the text and do not overlap; each rewritten
// through cssValueText keeps every other byte and reads back as exactly the new URL.
#include "fuzzcheck.h"
#include "pages/cssscan.h"
#include "pages/htmlscan.h"

#include <cstdint>

using namespace pages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView css(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<CssRef> refs = scanCss(css);

    QList<ByteEdit> edits;
    QList<QByteArray> urls;
    qsizetype end = 0;
    for (qsizetype i = 0; i < refs.size(); ++i) {
        const CssRef &ref = refs[i];
        FUZZ_CHECK(ref.start >= end && ref.length >= 0 && ref.start + ref.length <= css.size());
        FUZZ_CHECK(ref.quote == 0 || ref.quote == '"' || ref.quote == '\'');
        end = ref.start + ref.length;
        // Everything a value can need escaped: both quotes, "\", parentheses, blanks and a
        // line break inside, a comment opener.
        const QByteArray url = "u" + QByteArray::number(i) + "/a b(c)'d\"e\\f\ng/*h*/\ti";
        urls.append(url);
        edits.append({ref.start, ref.length, cssValueText(url, ref.quote)});
    }
    const QByteArray out = applyEdits(css, edits);
    qsizetype in = 0, at = 0;
    for (const ByteEdit &e : edits) {
        const qsizetype keep = e.start - in;
        FUZZ_CHECK(at + keep <= out.size());
        FUZZ_CHECK(QByteArrayView(out).sliced(at, keep) == css.sliced(in, keep));
        at += keep;
        FUZZ_CHECK(QByteArrayView(out).sliced(at).startsWith(QByteArrayView(e.bytes)));
        at += e.bytes.size();
        in = e.start + e.length;
    }
    FUZZ_CHECK(QByteArrayView(out).sliced(at) == css.sliced(in));

    const QList<CssRef> again = scanCss(out);
    FUZZ_CHECK(again.size() == refs.size());
    for (qsizetype i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again[i].import == refs[i].import);
        FUZZ_CHECK(again[i].url == urls[i]);
    }
    return 0;
}
