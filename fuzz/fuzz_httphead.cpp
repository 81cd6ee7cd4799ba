// The response head as the crawl reads it: status code, header fields, the content type, the
// Location of a redirect resolved against the URL that answered.
#include "fuzzcheck.h"
#include "http/downloadcontrol.h"
#include "http/responsehead.h"

#include <cstdint>

using namespace http;

namespace {
bool within(QByteArrayView part, const QByteArray &whole)
{
    return part.isEmpty()
        || (part.data() >= whole.constData() && part.data() + part.size() <= whole.constData() + whole.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray result(reinterpret_cast<const char *>(data), qsizetype(size));

    const QByteArray type = contentTypeOf(result);
    FUZZ_CHECK(type == type.trimmed() && type == type.toLower());
    FUZZ_CHECK(!type.contains(';') && !type.contains("\r\n"));

    // The lines as libcurl hands them over, line ends removed.
    QByteArrayList lines;
    for (QByteArray line : result.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    const int status = statusOf(lines.first());
    // A code is the three digits after the first blank, as written; anything else is none.
    FUZZ_CHECK(status >= 0 && status <= 999);
    if (status != 0) {
        const qsizetype space = lines.first().indexOf(' ');
        FUZZ_CHECK(lines.first().mid(space + 1, 3) == QByteArray::number(status).rightJustified(3, '0'));
    }
    for (const char *name : {"location", "content-length", "content-type"}) {
        const QByteArrayView v = fieldOf(lines, name);
        FUZZ_CHECK(v == v.trimmed());
        bool inside = v.isEmpty();
        for (qsizetype i = 1; i < lines.size() && !inside; ++i)
            inside = within(v, lines[i]);
        FUZZ_CHECK(inside);
    }
    // A redirect target goes to the library as the next request: no blanks or controls.
    const QByteArrayView location = fieldOf(lines, "location");
    for (const char *base : {"http://127.0.0.1:8080/a/b.htm?x=1", "https://[::1]/"}) {
        const QByteArray target = resolveLocation(base, location.toByteArray());
        for (const char c : target)
            FUZZ_CHECK(uchar(c) > 0x20 && uchar(c) != 0x7f);
    }

    const QByteArray value = DownloadControl::headerValue(result, "Content-Length");
    FUZZ_CHECK(!value.contains("\r\n"));
    const QByteArray old = DownloadControl::GETDATAHEAD(result, "Location:");
    FUZZ_CHECK(!old.contains("\r\n"));
    return 0;
}
