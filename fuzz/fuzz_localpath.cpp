// Local naming: whatever the URL, the saved file lies inside the site folder, with names the
// file system takes. Input: first byte picks UTF-8 (even) or raw UTF-16 (odd, so lone
// surrogates get through), the rest is the URL.
#include "fuzzcheck.h"
#include "../tests/pages/pagetestsupport.h"
#include "pages/localnaming.h"

#include <cstdint>

using namespace pages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString site = QStringLiteral("/home/u/.local/share/Tollbrook Downloader/Downloaded Sites/Site");
    static const auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), site);
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const qsizetype n = qsizetype(size) - 1;
    const QString url = (data[0] & 1)
        ? QString(reinterpret_cast<const QChar *>(QByteArray(bytes, n).constData()), n / 2)
        : QString::fromUtf8(bytes, n);

    const LocalTarget t = localTargetFor(*ctx, url);
    FUZZ_CHECK(getLocalPath(*ctx, url) == t.path);
    if (t.path.isEmpty())
        return 0;
    FUZZ_CHECK(t.path.startsWith(site + QLatin1Char('/')));
    FUZZ_CHECK(t.path.startsWith(t.folder) && t.folder.endsWith(QLatin1Char('/')));
    FUZZ_CHECK(t.dirToCreate + QLatin1Char('/') == t.folder);
    FUZZ_CHECK(!t.path.contains(QChar(0)));
    const QByteArray utf8 = t.path.toUtf8();
    FUZZ_CHECK(utf8.size() <= 4096);
    for (qsizetype i = 0; i < t.path.size(); ++i) {
        const QChar c = t.path[i];
        if (c.isHighSurrogate())
            FUZZ_CHECK(i + 1 < t.path.size() && t.path[++i].isLowSurrogate());
        else
            FUZZ_CHECK(!c.isLowSurrogate());
    }
    const QStringList names = t.path.sliced(site.size() + 1).split(QLatin1Char('/'));
    for (const QString &name : names) {
        FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."));
        FUZZ_CHECK(name.toUtf8().size() <= 255);
    }
    return 0;
}
