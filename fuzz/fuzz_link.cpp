// Link resolution against a page URL: input = [start URL choice] link "\n" page URL. A
// followed or same-document result is in scheme-less queue form without a fragment or a
// "." / ".." segment, and the text form agrees with it.
#include "fuzzcheck.h"
#include "../tests/pages/pagetestsupport.h"
#include "pages/urlforms.h"

#include <cstdint>

using namespace pages;

namespace {
bool startsWithScheme(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte is read as the choice below, so an empty input has to leave here; its data
    // pointer may be null.
    if (size == 0)
        return 0;
    static const QString starts[] = {QStringLiteral("http://www.example.com/"),
                                     QStringLiteral("http://127.0.0.1:8080/docs/guide/"),
                                     QStringLiteral("https://Example.org/a/b.htm"),
                                     QStringLiteral("http://[::1]:81/")};
    // The low two bits pick the start URL and the next bit the https entry, independently: byte 6
    // gives starts[2] with the entry set.
    const auto ctx = pagetest::makeContext(starts[data[0] % 4]);
    if (data[0] & 4)
        ctx->hostScheme.insert(QStringLiteral("www.example.com"), QStringLiteral("https"));
    const QByteArrayView rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    // Only the first line break splits, so a link never holds one but a page URL can. Without one,
    // the whole rest is the link and the page URL is empty.
    const qsizetype nl = rest.indexOf('\n');
    const QString link = QString::fromUtf8(nl < 0 ? rest : rest.first(nl));
    const QString pageUrl = nl < 0 ? QString() : QString::fromUtf8(rest.sliced(nl + 1));

    const ResolvedLink r = resolveLinkTarget(*ctx, link, pageUrl);
    if (r.kind == ResolvedLink::Followed || r.kind == ResolvedLink::SameDocument) {
        FUZZ_CHECK(!startsWithScheme(r.url));
        FUZZ_CHECK(!r.url.contains(QLatin1Char('#')));
        // Dot segments count only in the path, from the first slash to the query:
        // "example.com/a/b?x=../c" has its slash at 11 and "?" at 15, so "/a/b" is tested.
        const qsizetype slash = r.url.indexOf(QLatin1Char('/'));
        const qsizetype query = r.url.indexOf(QLatin1Char('?'));
        if (slash >= 0 && (query < 0 || slash < query))
            FUZZ_CHECK(!hasDotSegment(QStringView(r.url).sliced(slash, (query < 0 ? r.url.size() : query) - slash)));
    }
    if (r.kind == ResolvedLink::Followed)
        FUZZ_CHECK(!r.url.isEmpty());

    // Copies, as the returned URL is compared with text after the call, while link and pageUrl
    // keep the input.
    QString text = link, base = pageUrl;
    const QString resolved = resolveLink(*ctx, text, base);
    FUZZ_CHECK(resolved == text);
    if (!pageUrl.isEmpty())
        FUZZ_CHECK(resolved == r.url);
    return 0;
}
