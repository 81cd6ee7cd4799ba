#include "pages/htmlscan.h"
#include "pages/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace pages {

namespace {

// ---------------------------------------------------------------------------------------
// Byte classes. The tokenizer works on bytes: every byte it cares about is ASCII, and the
// bytes of other characters only ever pass through.

inline bool isSpace(uchar c)
{
    // The standard's ASCII whitespace; CR counts because browsers fold it into LF first.
    return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}
inline bool isAlpha(uchar c)
{
    return uchar((c | 0x20) - 'a') < 26;
}
inline bool isDigit(uchar c)
{
    return uchar(c - '0') < 10;
}
inline bool isAlnum(uchar c)
{
    return isAlpha(c) || isDigit(c);
}
inline bool isHexDigit(uchar c)
{
    return isDigit(c) || uchar((c | 0x20) - 'a') < 6;
}
inline uchar toLower(uchar c)
{
    return uchar(c - 'A') < 26 ? uchar(c | 0x20) : c;
}

// `text` equals the lower-case ASCII `lower` when A-Z are folded.
bool equalsNoCase(QByteArrayView text, std::string_view lower)
{
    if (size_t(text.size()) != lower.size())
        return false;
    for (size_t k = 0; k < lower.size(); ++k)
        if (toLower(uchar(text[qsizetype(k)])) != uchar(lower[k]))
            return false;
    return true;
}

QByteArrayView trimmedView(QByteArrayView v, qsizetype *lead = nullptr)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isSpace(uchar(v[b])))
        ++b;
    while (e > b && isSpace(uchar(v[e - 1])))
        --e;
    if (lead)
        *lead = b;
    return v.sliced(b, e - b);
}

// ---------------------------------------------------------------------------------------
// Character references in attribute values.

struct NamedRef {
    std::string_view name;
    char32_t code;
    bool legacy; // also recognised without the closing ";"
};

// The Latin-1 names, U+00A0 to U+00FF in order: browsers decode all of them even without ";".
constexpr std::string_view latin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Other names a page is likely to use; these need their ";".
constexpr NamedRef otherNames[] = {
    {"amp", '&', true},       {"AMP", '&', true},       {"lt", '<', true},
    {"LT", '<', true},        {"gt", '>', true},        {"GT", '>', true},
    {"quot", '"', true},      {"QUOT", '"', true},      {"COPY", 0xA9, true},
    {"REG", 0xAE, true},      {"apos", '\'', false},    {"sol", '/', false},
    {"colon", ':', false},    {"quest", '?', false},    {"equals", '=', false},
    {"num", '#', false},      {"percnt", '%', false},   {"period", '.', false},
    {"commat", '@', false},   {"lowbar", '_', false},   {"comma", ',', false},
    {"excl", '!', false},     {"plus", '+', false},     {"lpar", '(', false},
    {"rpar", ')', false},     {"ast", '*', false},      {"dollar", '$', false},
    {"semi", ';', false},     {"lsqb", '[', false},     {"rsqb", ']', false},
    {"lbrack", '[', false},   {"rbrack", ']', false},   {"lcub", '{', false},
    {"rcub", '}', false},     {"lbrace", '{', false},   {"rbrace", '}', false},
    {"bsol", '\\', false},    {"verbar", '|', false},   {"vert", '|', false},
    {"grave", '`', false},    {"Hat", '^', false},      {"Tab", '\t', false},
    {"NewLine", '\n', false}, {"hyphen", 0x2010, false}, {"hellip", 0x2026, false},
    {"mdash", 0x2014, false}, {"ndash", 0x2013, false}, {"lsquo", 0x2018, false},
    {"rsquo", 0x2019, false}, {"sbquo", 0x201A, false}, {"ldquo", 0x201C, false},
    {"rdquo", 0x201D, false}, {"bdquo", 0x201E, false}, {"bull", 0x2022, false},
    {"euro", 0x20AC, false},  {"trade", 0x2122, false}, {"larr", 0x2190, false},
    {"uarr", 0x2191, false},  {"rarr", 0x2192, false},  {"darr", 0x2193, false},
    {"harr", 0x2194, false},  {"dagger", 0x2020, false}, {"Dagger", 0x2021, false},
    {"permil", 0x2030, false}, {"lsaquo", 0x2039, false}, {"rsaquo", 0x203A, false},
    {"oelig", 0x153, false},  {"OElig", 0x152, false},  {"scaron", 0x161, false},
    {"Scaron", 0x160, false}, {"Yuml", 0x178, false},   {"fnof", 0x192, false},
    {"circ", 0x2C6, false},   {"tilde", 0x2DC, false},  {"ensp", 0x2002, false},
    {"emsp", 0x2003, false},  {"thinsp", 0x2009, false}, {"zwnj", 0x200C, false},
    {"zwj", 0x200D, false},   {"lrm", 0x200E, false},   {"rlm", 0x200F, false},
    {"prime", 0x2032, false}, {"Prime", 0x2033, false}, {"oline", 0x203E, false},
    {"frasl", 0x2044, false}, {"minus", 0x2212, false}, {"le", 0x2264, false},
    {"ge", 0x2265, false},    {"ne", 0x2260, false},    {"infin", 0x221E, false},
    {"notin", 0x2209, false}, {"hearts", 0x2665, false}, {"spades", 0x2660, false},
    {"clubs", 0x2663, false}, {"diams", 0x2666, false}, {"loz", 0x25CA, false},
    {"check", 0x2713, false}, {"star", 0x2606, false},  {"starf", 0x2605, false},
    {"copysr", 0x2117, false}, {"centerdot", 0xB7, false}, {"half", 0xBD, false},
};

const std::vector<NamedRef> &namedRefs()
{
    static const std::vector<NamedRef> table = [] {
        std::vector<NamedRef> t;
        for (int k = 0; k < 96; ++k)
            t.push_back({latin1Names[k], char32_t(0xA0 + k), true});
        for (const NamedRef &r : otherNames)
            t.push_back(r);
        std::sort(t.begin(), t.end(),
                  [](const NamedRef &a, const NamedRef &b) { return a.name < b.name; });
        return t;
    }();
    return table;
}

const NamedRef *findNamed(std::string_view name)
{
    const auto &t = namedRefs();
    const auto it = std::lower_bound(t.begin(), t.end(), name,
                                     [](const NamedRef &r, std::string_view n) { return r.name < n; });
    return it != t.end() && it->name == name ? &*it : nullptr;
}

// What a numeric reference stands for: the standard's fix-ups for zero, surrogates, values
// out of range and the C1 range read as windows-1252.
char32_t numericRefCode(char32_t c)
{
    static constexpr char16_t c1[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
        0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
    };
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    if (c >= 0x80 && c <= 0x9F)
        return c1[c - 0x80];
    return c;
}

// The attribute value `raw` with its character references decoded, by the rules for
// attribute values (a legacy name without ";" before "=" or a letter or digit stays text).
QByteArray decodeAttribute(QByteArrayView raw)
{
    const char *amp = static_cast<const char *>(std::memchr(raw.data(), '&', size_t(raw.size())));
    if (!amp)
        return raw.toByteArray();
    QByteArray out;
    out.reserve(raw.size());
    const qsizetype n = raw.size();
    qsizetype i = 0;
    for (qsizetype a = amp - raw.data(); a >= 0;) {
        out.append(raw.data() + i, a - i);
        i = a + 1; // past '&'
        if (i < n && raw[i] == '#') {
            qsizetype j = i + 1;
            const bool hex = j < n && (raw[j] | 0x20) == 'x';
            if (hex)
                ++j;
            const qsizetype digits = j;
            char32_t code = 0;
            while (j < n && (hex ? isHexDigit(uchar(raw[j])) : isDigit(uchar(raw[j])))) {
                const uchar c = uchar(raw[j]);
                const int d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                if (code <= 0x10FFFF)
                    code = code * (hex ? 16 : 10) + char32_t(d);
                ++j;
            }
            if (j == digits) {
                out += '&'; // "&#" without digits is text
            } else {
                if (j < n && raw[j] == ';')
                    ++j;
                appendUtf8(out, numericRefCode(code));
                i = j;
            }
        } else {
            qsizetype j = i;
            while (j < n && j - i < 32 && isAlnum(uchar(raw[j])))
                ++j;
            const std::string_view run(raw.data() + i, size_t(j - i));
            const NamedRef *hit = nullptr;
            qsizetype end = i;
            if (j < n && raw[j] == ';' && !run.empty())
                if ((hit = findNamed(run)))
                    end = j + 1;
            if (!hit) {
                // The longest legacy name the run begins with; in a value it counts only
                // when neither "=" nor a letter or digit follows it.
                for (size_t len = std::min<size_t>(run.size(), 6); len >= 2 && !hit; --len) {
                    const NamedRef *r = findNamed(run.substr(0, len));
                    if (r && r->legacy) {
                        const qsizetype after = i + qsizetype(len);
                        if (after < n && (raw[after] == '=' || isAlnum(uchar(raw[after]))))
                            break;
                        hit = r;
                        end = after;
                    }
                }
            }
            if (hit) {
                appendUtf8(out, hit->code);
                i = end;
            } else {
                out += '&';
            }
        }
        const void *next = i < n ? std::memchr(raw.data() + i, '&', size_t(n - i)) : nullptr;
        a = next ? static_cast<const char *>(next) - raw.data() : -1;
    }
    out.append(raw.data() + i, n - i);
    return out;
}

// ---------------------------------------------------------------------------------------
// The elements and attributes the scanner knows.

enum class Tag : quint8 {
    Other, A, Area, Audio, Base, Body, Embed, Frame, Iframe, Image, Img, Input, Link, Math,
    Meta, Noembed, Noframes, Object, Plaintext, Script, Source, Style, Svg, Table, Td,
    Textarea, Th, Title, Tr, Track, Use, Video, Xmp, Count
};

constexpr std::string_view tagNames[] = {
    "",       "a",      "area",     "audio",  "base",  "body",  "embed",    "frame",
    "iframe", "image",  "img",      "input",  "link",  "math",  "meta",     "noembed",
    "noframes", "object", "plaintext", "script", "source", "style", "svg",  "table",
    "td",     "textarea", "th",     "title",  "tr",    "track", "use",      "video",
    "xmp",
};
static_assert(std::size(tagNames) == size_t(Tag::Count));

enum class Attr : quint8 {
    Other, Background, Content, Crossorigin, Data, Disabled, Href, HttpEquiv, Id, Integrity,
    Media, Poster, Rel, Src, Srcset, Style, Type, XlinkHref,
    // Where lazy-loading scripts keep a URL until the element scrolls into view.
    DataSrc, DataSrcset, DataOriginal, DataLazySrc, DataBg, DataBackground, Count
};

constexpr std::string_view attrNames[] = {
    "",       "background", "content", "crossorigin", "data", "disabled", "href", "http-equiv",
    "id",     "integrity",  "media",   "poster", "rel",      "src",   "srcset",     "style",
    "type",   "xlink:href",
    "data-src", "data-srcset", "data-original", "data-lazy-src", "data-bg", "data-background",
};
static_assert(std::size(attrNames) == size_t(Attr::Count));
static_assert(size_t(Attr::Count) <= 32, "attributes seen are kept as bits of a 32-bit word");

// A name of up to 16 bytes, lower-cased and zero-padded into two words, so that looking
// it up is a couple of integer compares per candidate of the same length. Every tag and
// every attribute of a page goes through here.
struct NameKey {
    quint64 lo = 0;
    quint64 hi = 0;
    bool operator==(const NameKey &) const = default;
};

inline bool makeKey(const char *name, qsizetype length, NameKey &key)
{
    if (length <= 0 || length > 16)
        return false;
    char buf[16] = {};
    for (qsizetype k = 0; k < length; ++k)
        buf[k] = char(toLower(uchar(name[k])));
    std::memcpy(&key.lo, buf, 8);
    std::memcpy(&key.hi, buf + 8, 8);
    return true;
}

template <typename E>
class NameTable
{
public:
    template <size_t N>
    explicit NameTable(const std::string_view (&names)[N])
    {
        for (size_t k = 1; k < N; ++k) {
            NameKey key;
            if (makeKey(names[k].data(), qsizetype(names[k].size()), key))
                m_byLength[names[k].size()].push_back({key, E(k)});
        }
    }
    E find(QByteArrayView name) const
    {
        NameKey key;
        if (!makeKey(name.data(), name.size(), key))
            return E::Other;
        for (const auto &[k, e] : m_byLength[size_t(name.size())])
            if (k == key)
                return e;
        return E::Other;
    }

private:
    std::array<std::vector<std::pair<NameKey, E>>, 17> m_byLength;
};

Tag findTag(QByteArrayView name)
{
    static const NameTable<Tag> table(tagNames);
    return table.find(name);
}

Attr findAttr(QByteArrayView name)
{
    static const NameTable<Attr> table(attrNames);
    return table.find(name);
}

// How the references of an attribute are read.
enum class Form : quint8 {
    Plain,          // the value is one URL
    Srcset,         // image candidates, one URL each
    Refresh,        // meta http-equiv=refresh content: the URL after the delay
    ImageInput,     // only when type=image
    RelStylesheet,  // link: only when rel holds the token
    RelIcon,
    RelLoad,
    RelOther,       // link: any other relation (next, prev, index, alternate ...) but origin hints
    LazyBackground, // a lazy background: the URL, or the URL inside "url(...)"
};

struct RefRule {
    Tag tag;
    Attr attr;
    RefRole role;
    Form form = Form::Plain;
    bool svgOnly = false; // only inside <svg>/<math>
    bool anyTag = false;  // on every element (`tag` is not looked at)
};

// Every attribute that holds references. For one attribute the first row that applies
// counts, so a link that is both a style sheet and an icon is read as a style sheet.
constexpr RefRule refRules[] = {
    {Tag::A, Attr::Href, RefRole::Page},
    {Tag::A, Attr::XlinkHref, RefRole::Page, Form::Plain, true},
    {Tag::Area, Attr::Href, RefRole::Page},
    {Tag::Iframe, Attr::Src, RefRole::Page},
    {Tag::Frame, Attr::Src, RefRole::Page},
    {Tag::Meta, Attr::Content, RefRole::Page, Form::Refresh},
    {Tag::Img, Attr::Src, RefRole::Image},
    {Tag::Img, Attr::Srcset, RefRole::Image, Form::Srcset},
    {Tag::Source, Attr::Srcset, RefRole::Image, Form::Srcset},
    {Tag::Video, Attr::Poster, RefRole::Image},
    {Tag::Input, Attr::Src, RefRole::Image, Form::ImageInput},
    {Tag::Body, Attr::Background, RefRole::Image},
    {Tag::Table, Attr::Background, RefRole::Image},
    {Tag::Td, Attr::Background, RefRole::Image},
    {Tag::Th, Attr::Background, RefRole::Image},
    {Tag::Tr, Attr::Background, RefRole::Image},
    {Tag::Image, Attr::Href, RefRole::Image, Form::Plain, true},
    {Tag::Image, Attr::XlinkHref, RefRole::Image, Form::Plain, true},
    {Tag::Link, Attr::Href, RefRole::Stylesheet, Form::RelStylesheet},
    {Tag::Link, Attr::Href, RefRole::Image, Form::RelIcon},
    {Tag::Link, Attr::Href, RefRole::Resource, Form::RelLoad},
    {Tag::Link, Attr::Href, RefRole::Page, Form::RelOther},
    {Tag::Script, Attr::Src, RefRole::Resource},
    {Tag::Script, Attr::Href, RefRole::Resource, Form::Plain, true},
    {Tag::Script, Attr::XlinkHref, RefRole::Resource, Form::Plain, true},
    {Tag::Embed, Attr::Src, RefRole::Resource},
    {Tag::Object, Attr::Data, RefRole::Resource},
    {Tag::Video, Attr::Src, RefRole::Resource},
    {Tag::Audio, Attr::Src, RefRole::Resource},
    {Tag::Source, Attr::Src, RefRole::Resource},
    {Tag::Track, Attr::Src, RefRole::Resource},
    {Tag::Use, Attr::Href, RefRole::Resource, Form::Plain, true},
    {Tag::Use, Attr::XlinkHref, RefRole::Resource, Form::Plain, true},
    {Tag::Base, Attr::Href, RefRole::Base},
    // Lazy loading: the URL a script moves into src, srcset or a background on scrolling
    // is what the page shows, so it is copied and rewritten like src.
    {Tag::Img, Attr::DataSrc, RefRole::Image},
    {Tag::Img, Attr::DataSrcset, RefRole::Image, Form::Srcset},
    {Tag::Img, Attr::DataOriginal, RefRole::Image},
    {Tag::Img, Attr::DataLazySrc, RefRole::Image},
    {Tag::Source, Attr::DataSrcset, RefRole::Image, Form::Srcset},
    {Tag::Source, Attr::DataSrc, RefRole::Image},
    {Tag::Iframe, Attr::DataSrc, RefRole::Page},
    {Tag::Iframe, Attr::DataLazySrc, RefRole::Page},
    {Tag::Video, Attr::DataSrc, RefRole::Resource},
    {Tag::Other, Attr::DataBg, RefRole::Image, Form::LazyBackground, false, true},
    {Tag::Other, Attr::DataBackground, RefRole::Image, Form::LazyBackground, false, true},
};

// The attributes read on every element.
constexpr quint32 anyTagAttributes = [] {
    quint32 bits = 0;
    for (const RefRule &r : refRules)
        if (r.anyTag)
            bits |= 1u << unsigned(r.attr);
    return bits;
}();

// Which known tags have any row, so the others skip the table.
constexpr std::array<bool, size_t(Tag::Count)> tagsWithRules = [] {
    std::array<bool, size_t(Tag::Count)> has{};
    for (const RefRule &r : refRules)
        if (!r.anyTag)
            has[size_t(r.tag)] = true;
    return has;
}();

bool relHasToken(QByteArrayView rel, std::initializer_list<std::string_view> tokens)
{
    qsizetype i = 0;
    const qsizetype n = rel.size();
    while (i < n) {
        while (i < n && isSpace(uchar(rel[i])))
            ++i;
        const qsizetype b = i;
        while (i < n && !isSpace(uchar(rel[i])))
            ++i;
        if (i > b)
            for (std::string_view t : tokens)
                if (equalsNoCase(rel.sliced(b, i - b), t))
                    return true;
    }
    return false;
}

// The URL of a lazy background value: the value itself, or what "url(...)" holds (quotes
// left out), blanks around it left out.
std::optional<UrlSpan> lazyBackgroundUrl(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isSpace(uchar(v[b])))
        ++b;
    while (e > b && isSpace(uchar(v[e - 1])))
        --e;
    if (e - b > 4 && equalsNoCase(v.sliced(b, 4), "url(") && v[e - 1] == ')') {
        b += 4;
        --e;
        while (b < e && isSpace(uchar(v[b])))
            ++b;
        while (e > b && isSpace(uchar(v[e - 1])))
            --e;
        if (e - b >= 2 && (v[b] == '"' || v[b] == '\'') && v[e - 1] == v[b]) {
            ++b;
            --e;
        }
    }
    if (e <= b)
        return std::nullopt;
    return UrlSpan{b, e - b};
}

// The image candidate URLs of a srcset value, by the standard's parsing steps.
QList<UrlSpan> srcsetUrls(QByteArrayView v)
{
    QList<UrlSpan> urls;
    const qsizetype n = v.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && (isSpace(uchar(v[i])) || v[i] == ','))
            ++i;
        if (i >= n)
            return urls;
        const qsizetype b = i;
        while (i < n && !isSpace(uchar(v[i])))
            ++i;
        qsizetype e = i;
        if (v[e - 1] == ',') {
            // A URL that ends in commas ends its candidate; the commas are not part of it.
            while (e > b && v[e - 1] == ',')
                --e;
        } else {
            // Descriptors up to a comma outside parentheses.
            bool inParens = false;
            while (i < n) {
                const char c = v[i++];
                if (inParens) {
                    if (c == ')')
                        inParens = false;
                } else if (c == '(') {
                    inParens = true;
                } else if (c == ',') {
                    break;
                }
            }
        }
        if (e > b)
            urls.append({b, e - b});
    }
}

// The URL of a meta refresh's content, by the standard's declarative refresh steps.
std::optional<UrlSpan> refreshUrl(QByteArrayView v)
{
    const qsizetype n = v.size();
    qsizetype i = 0;
    while (i < n && isSpace(uchar(v[i])))
        ++i;
    const qsizetype digits = i;
    while (i < n && isDigit(uchar(v[i])))
        ++i;
    if (i == digits && (i >= n || v[i] != '.'))
        return std::nullopt;
    while (i < n && (isDigit(uchar(v[i])) || v[i] == '.'))
        ++i;
    if (i < n && v[i] != ';' && v[i] != ',' && !isSpace(uchar(v[i])))
        return std::nullopt;
    while (i < n && isSpace(uchar(v[i])))
        ++i;
    if (i < n && (v[i] == ';' || v[i] == ','))
        ++i;
    while (i < n && isSpace(uchar(v[i])))
        ++i;
    if (i >= n)
        return std::nullopt;
    qsizetype b = i;
    qsizetype e = n;
    bool quotesAllowed = true;
    if ((v[i] | 0x20) == 'u') {
        qsizetype j = i + 1;
        if (j < n && (v[j] | 0x20) == 'r' && j + 1 < n && (v[j + 1] | 0x20) == 'l') {
            j += 2;
            while (j < n && isSpace(uchar(v[j])))
                ++j;
            if (j < n && v[j] == '=') {
                ++j;
                while (j < n && isSpace(uchar(v[j])))
                    ++j;
                b = j;
            } else {
                quotesAllowed = false; // "url" without "=": the text from the "u" on
            }
        } else {
            quotesAllowed = false;
        }
    }
    if (quotesAllowed && b < n && (v[b] == '"' || v[b] == '\'')) {
        const char q = v[b++];
        const qsizetype close = v.sliced(b).indexOf(q);
        if (close >= 0)
            e = b + close;
    }
    qsizetype lead = 0;
    const QByteArrayView url = trimmedView(v.sliced(b, e - b), &lead);
    if (url.isEmpty())
        return std::nullopt;
    return UrlSpan{b + lead, url.size()};
}

// ---------------------------------------------------------------------------------------
// The tokenizer.

struct Slot {
    qsizetype start = 0;
    qsizetype length = 0;
    char quote = 0;
    // The whole attribute: from its name to the end of its value and closing quote.
    qsizetype nameAt = 0;
    qsizetype end = 0;
};

class Scanner
{
public:
    explicit Scanner(QByteArrayView page) : p(page.data()), n(page.size()) { }

    HtmlScan run()
    {
        qsizetype i = 0;
        while (i < n) {
            const void *lt = std::memchr(p + i, '<', size_t(n - i));
            if (!lt)
                break;
            i = static_cast<const char *>(lt) - p;
            i = markup(i);
            if (i < 0)
                break;
        }
        return std::move(out);
    }

private:
    // Reads the markup that starts with the '<' at `lt`; returns where text resumes, or -1
    // when nothing more of the page counts.
    qsizetype markup(qsizetype lt)
    {
        if (lt + 1 >= n)
            return -1;
        const uchar c = uchar(p[lt + 1]);
        if (isAlpha(c))
            return startTag(lt);
        if (c == '/') {
            if (lt + 2 >= n)
                return -1;
            const uchar d = uchar(p[lt + 2]);
            if (isAlpha(d))
                return endTag(lt);
            if (d == '>')
                return lt + 3; // "</>" is dropped
            return bogusComment(lt + 2);
        }
        if (c == '!') {
            if (lt + 3 < n && p[lt + 2] == '-' && p[lt + 3] == '-')
                return comment(lt + 4);
            if (foreignDepth > 0 && n - lt >= 9 && std::memcmp(p + lt + 2, "[CDATA[", 7) == 0) {
                const qsizetype e = QByteArrayView(p, n).indexOf("]]>", lt + 9);
                return e < 0 ? -1 : e + 3;
            }
            return bogusComment(lt + 2);
        }
        if (c == '?')
            return bogusComment(lt + 1);
        return lt + 1; // a '<' that starts nothing is text
    }

    qsizetype bogusComment(qsizetype from)
    {
        const void *gt = from < n ? std::memchr(p + from, '>', size_t(n - from)) : nullptr;
        return gt ? static_cast<const char *>(gt) - p + 1 : -1;
    }

    // `from` is just after "<!--".
    qsizetype comment(qsizetype from)
    {
        if (from < n && p[from] == '>')
            return from + 1; // <!-->
        if (from + 1 < n && p[from] == '-' && p[from + 1] == '>')
            return from + 2; // <!--->
        for (qsizetype i = from; i < n;) {
            const void *gt = std::memchr(p + i, '>', size_t(n - i));
            if (!gt)
                return -1;
            const qsizetype g = static_cast<const char *>(gt) - p;
            if (g - 2 >= from && p[g - 1] == '-' && p[g - 2] == '-')
                return g + 1;
            if (g - 3 >= from && p[g - 1] == '!' && p[g - 2] == '-' && p[g - 3] == '-')
                return g + 1;
            i = g + 1;
        }
        return -1;
    }

    // Reads a tag from its '<'. Returns the position after its '>', or -1 when the page ends
    // inside it. For a start tag the first value of each known attribute lands in `values`.
    qsizetype tag(qsizetype lt, bool end)
    {
        seen = 0;
        selfClosing = false;
        qsizetype i = lt + (end ? 2 : 1);
        nameStart = i;
        while (i < n && !isSpace(uchar(p[i])) && p[i] != '/' && p[i] != '>')
            ++i;
        nameLength = i - nameStart;
        for (;;) {
            while (i < n && isSpace(uchar(p[i])))
                ++i;
            if (i >= n)
                return -1;
            if (p[i] == '>')
                return i + 1;
            if (p[i] == '/') {
                if (++i < n && p[i] == '>') {
                    selfClosing = true;
                    return i + 1;
                }
                continue;
            }
            // The first byte of a name may be '=' (a name of its own then).
            const qsizetype as = i++;
            while (i < n && !isSpace(uchar(p[i])) && p[i] != '/' && p[i] != '>' && p[i] != '=')
                ++i;
            const qsizetype al = i - as;
            while (i < n && isSpace(uchar(p[i])))
                ++i;
            if (i >= n)
                return -1;
            if (p[i] != '=') {
                if (!end)
                    keep(as, al, Slot{i, 0, 0, as, as + al});
                continue;
            }
            ++i;
            while (i < n && isSpace(uchar(p[i])))
                ++i;
            if (i >= n)
                return -1;
            const char q = p[i];
            if (q == '"' || q == '\'') {
                const void *close = std::memchr(p + i + 1, q, size_t(n - i - 1));
                if (!close)
                    return -1;
                const qsizetype c = static_cast<const char *>(close) - p;
                if (!end)
                    keep(as, al, Slot{i + 1, c - i - 1, q, as, c + 1});
                i = c + 1;
                continue;
            }
            if (q == '>') {
                if (!end)
                    keep(as, al, Slot{i, 0, 0, as, i});
                return i + 1;
            }
            const qsizetype vs = i;
            while (i < n && !isSpace(uchar(p[i])) && p[i] != '>')
                ++i;
            if (i >= n)
                return -1;
            if (!end)
                keep(as, al, Slot{vs, i - vs, 0, as, i});
        }
    }

    void keep(qsizetype nameAt, qsizetype nameLen, const Slot &value)
    {
        const Attr a = findAttr(QByteArrayView(p + nameAt, nameLen));
        if (a == Attr::Other)
            return;
        const quint32 bit = 1u << unsigned(a);
        if (seen & bit)
            return; // a repeated attribute is ignored
        seen |= bit;
        values[size_t(a)] = value;
    }

    bool has(Attr a) const { return seen & (1u << unsigned(a)); }
    QByteArrayView raw(Attr a) const
    {
        const Slot &s = values[size_t(a)];
        return QByteArrayView(p + s.start, s.length);
    }
    QByteArray decoded(Attr a) const { return decodeAttribute(raw(a)); }
    // The attribute as a whole, with the one blank before its name: what taking it out of
    // the tag removes.
    ByteRange wholeAttribute(Attr a) const
    {
        const Slot &s = values[size_t(a)];
        const qsizetype from = s.nameAt > 0 && isSpace(uchar(p[s.nameAt - 1])) ? s.nameAt - 1 : s.nameAt;
        return {from, s.end - from};
    }

    qsizetype startTag(qsizetype lt)
    {
        const qsizetype end = tag(lt, false);
        if (end < 0)
            return -1;
        const bool foreign = foreignDepth > 0;
        Tag t = findTag(QByteArrayView(p + nameStart, nameLength));
        if (!foreign && t == Tag::Image)
            t = Tag::Img; // outside SVG, browsers read <image> as <img>
        if (!foreign && t == Tag::Use)
            t = Tag::Other;

        if (tagsWithRules[size_t(t)] || (seen & anyTagAttributes))
            references(t, foreign, lt, end);
        // An empty style holds nothing to rewrite (and a bare "style" has no value to edit).
        if (has(Attr::Style) && values[size_t(Attr::Style)].length > 0) {
            const Slot &s = values[size_t(Attr::Style)];
            out.styles.append(HtmlStyle{s.start, s.length, true, s.quote, decoded(Attr::Style)});
        }

        switch (t) {
        case Tag::Svg:
        case Tag::Math:
            if (!selfClosing)
                ++foreignDepth;
            return end;
        case Tag::Style:
            if (foreign && selfClosing)
                return end;
            return rawText(end, "style", true);
        default:
            break;
        }
        if (foreign)
            return end;
        switch (t) {
        case Tag::Script:
            return scriptText(end);
        case Tag::Xmp:
            return rawText(end, "xmp", false);
        case Tag::Iframe:
            return rawText(end, "iframe", false);
        case Tag::Noembed:
            return rawText(end, "noembed", false);
        case Tag::Noframes:
            return rawText(end, "noframes", false);
        case Tag::Title:
            return rawText(end, "title", false);
        case Tag::Textarea:
            return rawText(end, "textarea", false);
        case Tag::Plaintext:
            return -1;
        default:
            return end;
        }
    }

    qsizetype endTag(qsizetype lt)
    {
        const qsizetype end = tag(lt, true);
        if (end < 0)
            return -1;
        if (foreignDepth > 0) {
            const Tag t = findTag(QByteArrayView(p + nameStart, nameLength));
            if (t == Tag::Svg || t == Tag::Math)
                --foreignDepth;
        }
        return end;
    }

    void references(Tag t, bool foreign, qsizetype lt, qsizetype end)
    {
        const qsizetype first = out.refs.size();
        quint32 used = 0;
        for (const RefRule &rule : refRules) {
            if ((rule.tag != t && !rule.anyTag) || !has(rule.attr) || (rule.svgOnly && !foreign))
                continue;
            const quint32 bit = 1u << unsigned(rule.attr);
            if (used & bit)
                continue;
            bool sheetAsFile = false;
            switch (rule.form) {
            case Form::Refresh:
                if (!has(Attr::HttpEquiv) || !equalsNoCase(decoded(Attr::HttpEquiv), "refresh"))
                    continue;
                break;
            case Form::ImageInput:
                if (!has(Attr::Type) || !equalsNoCase(decoded(Attr::Type), "image"))
                    continue;
                break;
            case Form::RelStylesheet:
                if (!has(Attr::Rel) || !relHasToken(decoded(Attr::Rel), {"stylesheet"}))
                    continue;
                // A sheet that is off until a script or the user turns it on (disabled,
                // an alternate), or that scripts find by its id, stays a link to its file:
                // written into the page it would apply at once, and lose its element.
                if (has(Attr::Disabled) || has(Attr::Id)
                    || relHasToken(decoded(Attr::Rel), {"alternate"}))
                    sheetAsFile = true;
                break;
            case Form::RelIcon:
                if (!has(Attr::Rel)
                    || !relHasToken(decoded(Attr::Rel), {"icon", "apple-touch-icon",
                                                         "apple-touch-icon-precomposed",
                                                         "mask-icon"}))
                    continue;
                break;
            case Form::RelLoad:
                if (!has(Attr::Rel)
                    || !relHasToken(decoded(Attr::Rel),
                                    {"preload", "modulepreload", "prefetch", "manifest"}))
                    continue;
                break;
            case Form::RelOther:
                // Connection hints name a server, not a document.
                if (has(Attr::Rel)
                    && relHasToken(decoded(Attr::Rel), {"preconnect", "dns-prefetch"}))
                    continue;
                break;
            default:
                break;
            }
            used |= bit;

            HtmlRef ref;
            const Slot &s = values[size_t(rule.attr)];
            ref.value = decoded(rule.attr);
            if (rule.form == Form::Srcset) {
                ref.urls = srcsetUrls(ref.value);
            } else if (rule.form == Form::Refresh) {
                if (const auto span = refreshUrl(ref.value))
                    ref.urls.append(*span);
            } else if (rule.form == Form::LazyBackground) {
                if (const auto span = lazyBackgroundUrl(ref.value))
                    ref.urls.append(*span);
            } else {
                qsizetype lead = 0;
                const QByteArrayView url = trimmedView(ref.value, &lead);
                if (!url.isEmpty())
                    ref.urls.append({lead, url.size()});
            }
            if (ref.urls.isEmpty())
                continue;
            ref.start = s.start;
            ref.length = s.length;
            ref.quote = s.quote;
            ref.role = sheetAsFile ? RefRole::Resource : rule.role;
            const std::string_view tn = tagNames[size_t(t)];
            const std::string_view an = attrNames[size_t(rule.attr)];
            ref.tag = t == Tag::Other ? QByteArray(p + nameStart, nameLength).toLower()
                                      : QByteArray::fromRawData(tn.data(), qsizetype(tn.size()));
            ref.attribute = QByteArray::fromRawData(an.data(), qsizetype(an.size()));
            if (t == Tag::Script || t == Tag::Link) {
                if (has(Attr::Integrity)) {
                    ref.integrity = decoded(Attr::Integrity);
                    ref.integrityAttribute = wholeAttribute(Attr::Integrity);
                }
                if (has(Attr::Crossorigin))
                    ref.crossoriginAttribute = wholeAttribute(Attr::Crossorigin);
            }
            if (ref.role == RefRole::Stylesheet) {
                if (has(Attr::Media))
                    ref.media = decoded(Attr::Media);
                ref.tagStart = lt;
                ref.tagEnd = end;
            }
            out.refs.append(std::move(ref));
        }
        // The table's order is not the page's: put this tag's references in value order.
        if (out.refs.size() - first > 1)
            std::sort(out.refs.begin() + first, out.refs.end(),
                      [](const HtmlRef &a, const HtmlRef &b) { return a.start < b.start; });
    }

    // Whether an end tag of `name` (lower case) starts at `i`: "</name" in any letter case
    // followed by a blank, '/' or '>'.
    bool endTagAt(qsizetype i, std::string_view name) const
    {
        const qsizetype len = qsizetype(name.size());
        if (i + 2 + len >= n || p[i + 1] != '/')
            return false;
        if (!equalsNoCase(QByteArrayView(p + i + 2, len), name))
            return false;
        const uchar c = uchar(p[i + 2 + len]);
        return isSpace(c) || c == '/' || c == '>';
    }

    // Raw text or RCDATA content from `from` up to the element's end tag.
    qsizetype rawText(qsizetype from, std::string_view name, bool isStyle)
    {
        qsizetype i = from;
        for (;;) {
            const void *lt = i < n ? std::memchr(p + i, '<', size_t(n - i)) : nullptr;
            if (!lt) {
                if (isStyle)
                    addStyle(from, n);
                return -1;
            }
            i = static_cast<const char *>(lt) - p;
            if (endTagAt(i, name)) {
                if (isStyle)
                    addStyle(from, i);
                return endTag(i);
            }
            ++i;
        }
    }

    void addStyle(qsizetype from, qsizetype to)
    {
        out.styles.append(
            HtmlStyle{from, to - from, false, 0, QByteArray(p + from, to - from)});
    }

    // Script content: ends at "</script" unless inside "<!--" where a "<script" opened a
    // nested escape, as the standard's script data states read it.
    qsizetype scriptText(qsizetype from)
    {
        enum { Data, Escaped, DoubleEscaped } state = Data;
        int dashes = 0;
        qsizetype i = from;
        while (i < n) {
            if (state == Data) {
                const void *lt = std::memchr(p + i, '<', size_t(n - i));
                if (!lt)
                    return -1;
                i = static_cast<const char *>(lt) - p;
                if (endTagAt(i, "script"))
                    return endTag(i);
                if (i + 3 < n && p[i + 1] == '!' && p[i + 2] == '-' && p[i + 3] == '-') {
                    state = Escaped;
                    dashes = 2;
                    i += 4;
                } else {
                    ++i;
                }
                continue;
            }
            const char c = p[i];
            if (c == '-') {
                ++dashes;
                ++i;
            } else if (c == '>' && dashes >= 2) {
                state = Data;
                dashes = 0;
                ++i;
            } else if (c == '<') {
                dashes = 0;
                if (state == Escaped && endTagAt(i, "script"))
                    return endTag(i);
                const bool closing = state == DoubleEscaped && i + 1 < n && p[i + 1] == '/';
                qsizetype j = i + (closing ? 2 : 1);
                const qsizetype b = j;
                while (j < n && isAlpha(uchar(p[j])))
                    ++j;
                if (j < n && (isSpace(uchar(p[j])) || p[j] == '/' || p[j] == '>')
                    && equalsNoCase(QByteArrayView(p + b, j - b), "script")) {
                    if (state == Escaped && !closing)
                        state = DoubleEscaped;
                    else if (state == DoubleEscaped && closing)
                        state = Escaped;
                }
                i = std::max(j, i + 1);
            } else {
                dashes = 0;
                ++i;
            }
        }
        return -1;
    }

    const char *p;
    qsizetype n;
    HtmlScan out;
    int foreignDepth = 0;
    // The tag being read.
    qsizetype nameStart = 0;
    qsizetype nameLength = 0;
    bool selfClosing = false;
    quint32 seen = 0;
    std::array<Slot, size_t(Attr::Count)> values{};
};

// ---------------------------------------------------------------------------------------
// Writing values back.

bool needsQuotes(QByteArrayView v)
{
    if (v.isEmpty())
        return true;
    for (char c : v)
        if (isSpace(uchar(c)) || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>'
            || c == '`')
            return true;
    return false;
}


// The edit that writes the value at [start, start + length) with quote `quote` anew as
// `text`; an unquoted value that needs them gets double quotes.
ByteEdit rewriteValue(qsizetype start, qsizetype length, char quote, QByteArrayView text)
{
    if (quote == 0) {
        const QByteArray bare = escapeAttributeValue(text, 0, false);
        if (!needsQuotes(bare))
            return {start, length, bare};
        return {start, length, '"' + escapeAttributeValue(text, '"', false) + '"'};
    }
    return {start, length, escapeAttributeValue(text, quote, false)};
}

} // namespace

HtmlScan scanHtml(QByteArrayView page)
{
    return Scanner(page).run();
}

bool looksLikeHtml(QByteArrayView bytes)
{
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && isSpace(uchar(bytes[i])))
        ++i;
    const QByteArrayView rest = bytes.sliced(i);
    if (rest.size() >= 4 && rest.startsWith("<!--"))
        return true;
    static constexpr std::string_view openings[] = {
        "<!doctype html", "<html", "<head", "<body", "<script", "<iframe", "<h1",
        "<div", "<font", "<table", "<a", "<style", "<title", "<b", "<br", "<p",
    };
    for (std::string_view o : openings) {
        const qsizetype len = qsizetype(o.size());
        if (rest.size() <= len || !equalsNoCase(rest.first(len), o))
            continue;
        // The name must end there: "<a" is not "<abbr", "<b" not "<body".
        const uchar after = uchar(rest[len]);
        if (isSpace(after) || after == '>')
            return true;
    }
    return false;
}

namespace {
// A new URL for a meta refresh reads back whole: inside the quotes that opened it, that quote
// would end it early; where it stands unquoted, a leading quote would open one and a leading
// "url" would be taken for the "url=" prefix. Those characters are written percent-escaped,
// which names the same file.
QByteArray refreshSafeUrl(QByteArrayView value, qsizetype offset, QByteArrayView url)
{
    qsizetype p = offset;
    while (p > 0 && isSpace(uchar(value[p - 1])))
        --p;
    const char before = p > 0 ? value[p - 1] : 0;
    QByteArray out = url.toByteArray();
    if (before == '"' || before == '\'') {
        out.replace(before, before == '"' ? "%22" : "%27");
    } else if (!out.isEmpty()) {
        if (out[0] == '"' || out[0] == '\'')
            out.replace(0, 1, out[0] == '"' ? "%22" : "%27");
        else if (before != '=' && out.size() >= 3 && (out[0] | 0x20) == 'u'
                 && (out[1] | 0x20) == 'r' && (out[2] | 0x20) == 'l')
            out.replace(0, 1, out[0] == 'u' ? "%75" : "%55");
    }
    return out;
}
} // namespace

QByteArray applyEdits(QByteArrayView text, QList<ByteEdit> edits)
{
    std::stable_sort(edits.begin(), edits.end(),
                     [](const ByteEdit &a, const ByteEdit &b) { return a.start < b.start; });
    qsizetype grow = 0;
    for (const ByteEdit &e : edits)
        grow += e.bytes.size() - e.length;
    QByteArray out;
    out.reserve(std::max<qsizetype>(0, text.size() + grow));
    qsizetype at = 0;
    for (const ByteEdit &e : edits) {
        // Overlapping or out-of-range edits are a caller's error; they are left out rather
        // than let them corrupt the text.
        if (e.start < at || e.length < 0 || e.start + e.length > text.size())
            continue;
        out.append(text.data() + at, e.start - at);
        out.append(e.bytes);
        at = e.start + e.length;
    }
    out.append(text.data() + at, text.size() - at);
    return out;
}

std::optional<ByteEdit> attributeEdit(QByteArrayView page, const HtmlRef &ref,
                                      const QList<std::optional<QByteArray>> &replacements)
{
    // The new decoded value, and which spans really change.
    struct Change {
        UrlSpan span;
        QByteArray bytes;
    };
    const bool refresh = ref.tag == "meta" && ref.attribute == "content";
    QList<Change> changes;
    for (qsizetype k = 0; k < ref.urls.size() && k < replacements.size(); ++k) {
        const auto &r = replacements[k];
        const UrlSpan &s = ref.urls[k];
        if (!r)
            continue;
        const QByteArray bytes = refresh ? refreshSafeUrl(ref.value, s.offset, *r) : *r;
        if (QByteArrayView(bytes) != QByteArrayView(ref.value).sliced(s.offset, s.length))
            changes.append({s, bytes});
    }
    if (changes.isEmpty() || ref.start < 0 || ref.start + ref.length > page.size())
        return std::nullopt;
    std::sort(changes.begin(), changes.end(),
              [](const Change &a, const Change &b) { return a.span.offset < b.span.offset; });
    QByteArray value;
    qsizetype at = 0;
    for (const Change &c : changes) {
        value.append(ref.value.constData() + at, c.span.offset - at);
        value.append(c.bytes);
        at = c.span.offset + c.span.length;
    }
    value.append(ref.value.constData() + at, ref.value.size() - at);

    const QByteArrayView raw = page.sliced(ref.start, ref.length);
    if (raw == QByteArrayView(ref.value)) {
        // Spans are raw offsets too: write only the changed URLs, each escaped for the
        // quotes around it, and keep that only when it reads back as the new value (a kept
        // '&' next to new text could otherwise turn into a reference).
        const char context = ref.quote;
        QByteArray inner;
        at = changes.first().span.offset;
        for (const Change &c : changes) {
            inner.append(raw.data() + at, c.span.offset - at);
            inner.append(escapeAttributeValue(c.bytes, context, true));
            at = c.span.offset + c.span.length;
        }
        const qsizetype from = changes.first().span.offset;
        const QByteArray whole = raw.first(from).toByteArray() + inner + raw.sliced(at).toByteArray();
        if (decodeAttribute(whole) == value && (context != 0 || !needsQuotes(whole)))
            return ByteEdit{ref.start + from, at - from, inner};
    }
    return rewriteValue(ref.start, ref.length, ref.quote, value);
}

ByteEdit styleAttributeEdit(QByteArrayView, const HtmlStyle &style, const QByteArray &newText)
{
    return rewriteValue(style.start, style.length, style.quote, newText);
}

QByteArray escapeAttributeValue(QByteArrayView text, char quote, bool everyAmpersand)
{
    QByteArray r;
    r.reserve(text.size() + 8);
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '&'
            && (everyAmpersand
                || (k + 1 < text.size() && (isAlnum(uchar(text[k + 1])) || text[k + 1] == '#'))))
            r += "&amp;";
        else if (c == '"' && quote == '"')
            r += "&quot;";
        else if (c == '\'' && quote == '\'')
            r += "&#39;";
        else
            r += c;
    }
    return r;
}

} // namespace pages
