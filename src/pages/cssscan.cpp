/*
 * Reads a style sheet's bytes from front to back as CSS tokens and collects the url(...) values
 * and @import targets; a second function writes a URL back as CSS text. The main loop looks at the
 * first byte of each token and hands the rest to a helper, which returns the position where
 * reading goes on. Strings and url bodies end in one shared step that records the reference. Bytes
 * are read in place and never normalised first, so the recorded offsets fit the text as given.
 */
#include "pages/cssscan.h"
#include "pages/utf8.h"

#include <cstring>

namespace pages {

namespace {

inline bool isNewline(uchar c)
{
    return c == '\n' || c == '\r' || c == '\f';
}
inline bool isWs(uchar c)
{
    return c == ' ' || c == '\t' || isNewline(c);
}
// The subtraction wraps for bytes below '0' ('/' gives 255), so one comparison checks both ends of
// the range.
inline bool isDigit(uchar c)
{
    return uchar(c - '0') < 10;
}
inline bool isHexDigit(uchar c)
{
    return isDigit(c) || uchar((c | 0x20) - 'a') < 6;
}
// Bytes from 0x80 up count as name bytes, so multi-byte UTF-8 characters pass through names
// without being decoded.
inline bool isNameStart(uchar c)
{
    return uchar((c | 0x20) - 'a') < 26 || c == '_' || c >= 0x80;
}
inline bool isNameChar(uchar c)
{
    return isNameStart(c) || isDigit(c) || c == '-';
}
// Bytes that make an unquoted url() invalid.
inline bool isNonPrintable(uchar c)
{
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Strips exactly the blanks of isWs(). A value with nothing to strip is returned as it is, sharing
// its data instead of being cut anew.
QByteArray trimmed(const QByteArray &v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isWs(uchar(v[b])))
        ++b;
    while (e > b && isWs(uchar(v[e - 1])))
        --e;
    return b == 0 && e == v.size() ? v : v.mid(b, e - b);
}

// Works on a borrowed view: the bytes must outlive the scanner. One scanner serves one run(),
// which moves the collected list out.
class CssScanner
{
public:
    explicit CssScanner(QByteArrayView css) : p(css.data()), n(css.size()) { }

    QList<CssRef> run()
    {
        qsizetype i = 0;
        bool importPending = false; // after "@import", before its target
        while (i < n) {
            const uchar c = uchar(p[i]);
            if (c == '/' && i + 1 < n && p[i + 1] == '*') {
                const qsizetype e = QByteArrayView(p, n).indexOf("*/", i + 2);
                i = e < 0 ? n : e + 2;
                continue;
            }
            if (isWs(c)) {
                ++i;
                continue;
            }
            // Cleared at each token, while comments and blanks before it leave the flag set. So
            // only the token right after "@import" can be its target: in "@import x 'a.css'" the x
            // uses it up and the string is no reference.
            const bool wasImport = importPending;
            importPending = false;
            if (c == '"' || c == '\'') {
                // A string is a reference only as the target of an @import.
                i = string(i, wasImport, wasImport);
            } else if (isDigit(c) || ((c == '+' || c == '-' || c == '.') && startsNumber(i))) {
                // Numbers are tried before names and "-->" before startsIdent(), which would
                // otherwise take its "--" for the start of a name.
                i = number(i);
            } else if (c == '-' && i + 2 < n && p[i + 1] == '-' && p[i + 2] == '>') {
                i += 3;
            } else if (c == '#' && i + 1 < n && (isNameChar(uchar(p[i + 1])) || validEscape(i + 1))) {
                // The whole name after "#" is skipped, so "#url(a)" does not look like a url().
                i = ident(i + 1).end;
            } else if (c == '@' && startsIdent(i + 1)) {
                const Ident id = ident(i + 1);
                importPending = id.is("import");
                i = id.end;
            } else if (startsIdent(i)) {
                i = identLike(i, wasImport);
            } else {
                ++i;
            }
        }
        return std::move(out);
    }

private:
    bool validEscape(qsizetype i) const
    {
        // A backslash as the last byte counts as an escape too; escape() then yields U+FFFD for
        // it. One before a line break does not.
        return i < n && p[i] == '\\' && (i + 1 >= n || !isNewline(uchar(p[i + 1])));
    }
    bool startsIdent(qsizetype i) const
    {
        if (i >= n)
            return false;
        const uchar c = uchar(p[i]);
        if (c == '-')
            return i + 1 < n && (isNameStart(uchar(p[i + 1])) || p[i + 1] == '-' || validEscape(i + 1));
        return isNameStart(c) || validEscape(i);
    }
    bool startsNumber(qsizetype i) const
    {
        if (p[i] == '+' || p[i] == '-')
            ++i;
        if (i < n && isDigit(uchar(p[i])))
            return true;
        return i + 1 < n && p[i] == '.' && isDigit(uchar(p[i + 1]));
    }

    // Reads the escape whose backslash stands before `i`; appends what it stands for.
    qsizetype escape(qsizetype i, QByteArray &to) const
    {
        if (i >= n) {
            appendUtf8(to, 0xFFFD);
            return i;
        }
        if (!isHexDigit(uchar(p[i]))) {
            to += p[i];
            return i + 1;
        }
        char32_t code = 0;
        const qsizetype b = i;
        // At most six digits belong to the escape: "\000026B" is "&" followed by a plain "B". Six
        // digits cannot overflow the code.
        while (i < n && i - b < 6 && isHexDigit(uchar(p[i]))) {
            const uchar c = uchar(p[i++]);
            code = code * 16 + char32_t(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        // One blank after the digits belongs to the escape, with "\r\n" counting as one: "\26 B"
        // reads as "&B".
        if (i < n && isWs(uchar(p[i])))
            i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
        // Zero, surrogates and values beyond Unicode become the replacement character, as CSS has
        // it.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        appendUtf8(to, code);
        return i;
    }

    // Keeps just enough of a name to compare it with a short keyword, so passing over ordinary
    // names stores no text. The word given to is() must be in lower case and at most eight bytes
    // long.
    struct Ident {
        qsizetype end = 0;
        char lower[8] = {};
        int length = 0; // of the name, escapes resolved; only compared while short
        bool is(const char *word) const
        {
            return length == int(std::strlen(word)) && std::memcmp(lower, word, size_t(length)) == 0;
        }
    };

    Ident ident(qsizetype i) const
    {
        Ident id;
        QByteArray scratch;
        const auto put = [&id](uchar c) {
            if (id.length < int(sizeof id.lower))
                id.lower[id.length] = char(uchar(c - 'A') < 26 ? c | 0x20 : c);
            ++id.length;
        };
        while (i < n) {
            const uchar c = uchar(p[i]);
            if (isNameChar(c)) {
                put(c);
                ++i;
            } else if (validEscape(i)) {
                scratch.clear();
                i = escape(i + 1, scratch);
                for (char e : scratch)
                    put(uchar(e));
            } else {
                break;
            }
        }
        // A length of -1 equals that of no word, so is() never compares past the eight stored
        // bytes.
        if (id.length > int(sizeof id.lower))
            id.length = -1;
        id.end = i;
        return id;
    }

    qsizetype number(qsizetype i) const
    {
        if (p[i] == '+' || p[i] == '-')
            ++i;
        while (i < n && isDigit(uchar(p[i])))
            ++i;
        if (i + 1 < n && p[i] == '.' && isDigit(uchar(p[i + 1]))) {
            i += 2;
            while (i < n && isDigit(uchar(p[i])))
                ++i;
        }
        // The "e" is an exponent only when a digit follows, after a sign or not. "1e3" is one
        // number, while in "2em" the "em" is left to be read as the unit.
        if (i + 1 < n && (p[i] | 0x20) == 'e') {
            qsizetype j = i + 1;
            if (p[j] == '+' || p[j] == '-')
                ++j;
            if (j < n && isDigit(uchar(p[j]))) {
                i = j;
                while (i < n && isDigit(uchar(p[i])))
                    ++i;
            }
        }
        // A unit makes "3url(" one dimension, not a url().
        if (startsIdent(i))
            return ident(i).end;
        if (i < n && p[i] == '%')
            ++i;
        return i;
    }

    // A string token from its opening quote; returns the position after it.
    qsizetype string(qsizetype i, bool isRef, bool import)
    {
        const char q = p[i];
        const qsizetype b = i + 1;
        // Filled only from the first backslash on; until then the value is simply the source bytes
        // between b and j.
        QByteArray value;
        bool escaped = false;
        qsizetype j = b;
        for (;;) {
            // The end of the text closes an open string, so its reference still counts.
            if (j >= n) {
                if (isRef)
                    addRef(b, j, q, escaped ? value : QByteArray(p + b, j - b), import, j);
                return j;
            }
            const uchar c = uchar(p[j]);
            if (c == uchar(q)) {
                if (isRef)
                    addRef(b, j, q, escaped ? value : QByteArray(p + b, j - b), import, j + 1);
                return j + 1;
            }
            if (isNewline(c))
                return j; // a broken string holds no reference; the line break is read again
            if (c == '\\') {
                if (!escaped) {
                    value = QByteArray(p + b, j - b);
                    escaped = true;
                }
                // A backslash before a line break joins the two lines: both vanish from the value,
                // and "\r\n" goes as one break.
                if (j + 1 < n && isNewline(uchar(p[j + 1]))) {
                    j += (p[j + 1] == '\r' && j + 2 < n && p[j + 2] == '\n') ? 3 : 2;
                } else if (j + 1 >= n) {
                    j = n; // a final backslash stands for nothing inside a string
                } else {
                    j = escape(j + 1, value);
                }
                continue;
            }
            if (escaped)
                value += char(c);
            ++j;
        }
    }

    // An identifier, function or url(...) from its first byte.
    qsizetype identLike(qsizetype i, bool import)
    {
        const Ident id = ident(i);
        qsizetype j = id.end;
        // The "(" must follow the name directly. Escapes are already resolved here, so "\75rl(" is
        // a url( as well.
        if (!id.is("url") || j >= n || p[j] != '(')
            return j;
        ++j;
        qsizetype k = j;
        while (k < n && isWs(uchar(p[k])))
            ++k;
        if (k < n && (p[k] == '"' || p[k] == '\'')) {
            // url("...") is a function holding a string.
            qsizetype e = string(k, true, import);
            while (e < n && isWs(uchar(p[e])))
                ++e;
            if (e < n && p[e] == ')') {
                // For @import url("a.css") screen; the string step noted ") screen" as the media
                // list, which now becomes "screen". The start is compared because an empty or
                // broken string adds no entry, and the last one may then belong to an earlier
                // @import.
                ++e;
                // An @import's media list begins after the ')': note where.
                if (import && !out.isEmpty() && out.last().import && out.last().start == k + 1)
                    out.last().media = mediaAfter(e);
            }
            return e;
        }
        return unquotedUrl(k, import);
    }

    // The body of an unquoted url( from its first non-blank byte.
    qsizetype unquotedUrl(qsizetype i, bool import)
    {
        const qsizetype b = i;
        // Blanks before the ")" do not move it: "url( a.png )" gives a length of 5.
        qsizetype last = i; // after the last byte of the value proper
        QByteArray value;
        bool escaped = false;
        while (i < n) {
            const uchar c = uchar(p[i]);
            if (c == ')') {
                addRef(b, last, 0, escaped ? value : QByteArray(p + b, last - b), import, i + 1);
                return i + 1;
            }
            if (isWs(c)) {
                while (i < n && isWs(uchar(p[i])))
                    ++i;
                // Blanks may only stand before the ")" or the end of the text, both handled by the
                // loop; "url(a b)" is broken as a whole.
                if (i >= n || p[i] == ')')
                    continue;
                return badUrl(i);
            }
            if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c))
                return badUrl(i);
            if (c == '\\') {
                if (!validEscape(i))
                    return badUrl(i);
                if (!escaped) {
                    value = QByteArray(p + b, i - b);
                    escaped = true;
                }
                i = escape(i + 1, value);
            } else {
                if (escaped)
                    value += char(c);
                ++i;
            }
            last = i;
        }
        addRef(b, last, 0, escaped ? value : QByteArray(p + b, last - b), import, n);
        return n;
    }

    // The rest of a broken url(...), which is no reference.
    qsizetype badUrl(qsizetype i) const
    {
        // Skips to the closing ")" so that nothing inside is read as tokens of its own. An escaped
        // ")" does not close it.
        while (i < n && p[i] != ')') {
            if (validEscape(i)) {
                QByteArray ignored;
                i = escape(i + 1, ignored);
            } else {
                ++i;
            }
        }
        return i < n ? i + 1 : n;
    }

    // The media list of an @import whose target ends at `from`: up to its ';', as written.
    QByteArray mediaAfter(qsizetype from) const
    {
        qsizetype e = from;
        // Braces stop the list too, so an @import without its ";" does not pull in the body of the
        // next rule.
        while (e < n && p[e] != ';' && p[e] != '{' && p[e] != '}')
            ++e;
        return trimmed(QByteArray(p + from, e - from));
    }

    // The span b to e covers the bytes as written, while the value has its escapes resolved: "a\26
    // b" has length 6 and the url "a&b". A value of blanks alone adds nothing.
    void addRef(qsizetype b, qsizetype e, char quote, const QByteArray &value, bool import,
                qsizetype after)
    {
        QByteArray url = trimmed(value);
        if (url.isEmpty())
            return;
        CssRef ref;
        ref.start = b;
        ref.length = e - b;
        ref.quote = quote;
        ref.url = std::move(url);
        ref.import = import;
        // A string target's media list follows the string; url("...") fixes it up after ')'.
        if (import)
            ref.media = mediaAfter(after);
        out.append(std::move(ref));
    }

    const char *p;
    qsizetype n;
    QList<CssRef> out;
};

} // namespace

// Entries come in text order and their spans do not overlap, since the scan only moves forward.
QList<CssRef> scanCss(QByteArrayView css)
{
    return CssScanner(css).run();
}

QByteArray cssValueText(const QByteArray &url, char quote)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray r;
    r.reserve(url.size() + 4);
    for (char ch : url) {
        const uchar c = uchar(ch);
        if (c == '\\' || (quote != 0 && c == uchar(quote))
            || (quote == 0 && (c == '"' || c == '\'' || c == '(' || c == ')' || c == ' '))) {
            r += '\\';
            r += ch;
        } else if (isNewline(c) || (quote == 0 && (c == '\t' || isNonPrintable(c)))
                   || c == 0) {
            // Line breaks and control bytes only as hex escapes; the space ends the escape.
            r += '\\';
            // A line feed becomes "\a " and 0x7F becomes "\7f ". Without the space, a following
            // "b" would be read as one more digit.
            if (c >= 16)
                r += hex[c >> 4];
            r += hex[c & 15];
            r += ' ';
        } else {
            r += ch;
        }
    }
    return r;
}

} // namespace pages
