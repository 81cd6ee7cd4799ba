/*
 * Turns a robots.txt into a rule list and a delay, then answers whether a path may be fetched.
 * parse reads the text line by line, sorts rules into our own group and the "*" group, and keeps
 * one of the two. Patterns are normalised there and paths in allows, so matches can compare plain
 * bytes. allows then tries the kept rules and lets the longest match decide. Skipping normalised
 * on either side would make equal URLs with different escapes miss each other.
 */
#include "crawl/robots.h"

#include <algorithm>
#include <cctype>

namespace crawl {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One spelling for paths and patterns: %-escapes of unreserved characters decoded, other
// escapes in upper case, bytes beyond ASCII and controls escaped. "*" and "$" stay.
QByteArray normalised(QByteArrayView in)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // A "%" without two hex digits after it is kept as written. "%7e" becomes "~", but "%2f"
        // becomes "%2F", so an escaped slash stays distinct from a real one.
        if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            const char decoded = char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            if (isUnreserved(decoded)) {
                out += decoded;
            } else {
                out += '%';
                out += hex[(uchar(decoded) >> 4) & 15];
                out += hex[uchar(decoded) & 15];
            }
            i += 2;
        } else if (uchar(c) >= 0x80 || uchar(c) <= 0x20 || c == 0x7f) {
            // The uchar cast matters where char is signed: byte 0xE9 must give "%E9", and a space
            // gives "%20".
            out += '%';
            out += hex[(uchar(c) >> 4) & 15];
            out += hex[uchar(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Whether `pattern` matches a prefix of `path` ("*" any run, a final "$" the end).
bool matches(QByteArrayView pattern, QByteArrayView path)
{
    const bool anchored = pattern.endsWith('$');
    if (anchored)
        pattern.chop(1);
    // Greedy matching with backtracking to the last "*": linear in practice, never
    // exponential.
    qsizetype p = 0, s = 0, starP = -1, starS = 0;
    // With "/a*b" on "/axxb" the star first stands for nothing; "b" fails at positions 2 and 3,
    // each failure lets the star take one more byte, and "b" matches at 4.
    while (true) {
        if (p == pattern.size()) {
            if (!anchored || s == path.size())
                return true;
        } else if (pattern[p] == '*') {
            starP = p++;
            starS = s;
            continue;
        } else if (s < path.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
            continue;
        }
        // Without a star, or once it has swallowed the whole path, no other split is left to try.
        if (starP < 0 || starS >= path.size())
            return false;
        p = starP + 1;
        s = ++starS;
    }
}

} // namespace

RobotsRules RobotsRules::disallowAll(const QString &reason)
{
    RobotsRules r;
    r.m_refuseAll = true;
    r.m_refusal = reason;
    return r;
}

RobotsRules RobotsRules::parse(QByteArrayView text, const QString &productToken)
{
    const QByteArray bytes = text.first(qMin(text.size(), maxBytes)).toByteArray();
    const QByteArray token = productToken.toLatin1().toLower();
    struct Group {
        bool ours = false;
        bool any = false;
        QList<Rule> rules;
        int delayMs = -1;
    };
    Group ours, any;
    bool oursSeen = false;
    bool inAgents = false;       // the last record read was a user-agent line
    bool groupOurs = false, groupAny = false;
    // Splitting at "\n" also serves CRLF text, since trimmed() drops the "\r".
    for (QByteArray line : bytes.split('\n')) {
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line = line.left(hash);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "user-agent") {
            // User-agent lines in a row share the rules below them. Only a rule or a crawl-delay
            // ends the run; blank lines and unknown keys leave inAgents as it was.
            if (!inAgents) {
                groupOurs = false;
                groupAny = false;
            }
            inAgents = true;
            // The product token of the line: letters, "_" and "-".
            qsizetype n = 0;
            while (n < value.size() && (std::isalpha(uchar(value[n])) || value[n] == '_' || value[n] == '-'))
                ++n;
            const QByteArray name = value.left(n).toLower();
            if (value == "*")
                groupAny = true;
            else if (!name.isEmpty() && name == token)
                groupOurs = oursSeen = true;
            continue;
        }
        const bool rule = key == "allow" || key == "disallow";
        if (!rule && key != "crawl-delay")
            continue; // sitemap and the like belong to no group
        inAgents = false;
        if (!groupOurs && !groupAny)
            continue;
        // A group naming both our token and "*" feeds both collections.
        for (Group *g : {groupOurs ? &ours : nullptr, groupAny ? &any : nullptr}) {
            if (!g)
                continue;
            if (rule) {
                if (!value.isEmpty()) // an empty disallow refuses nothing
                    g->rules.append({normalised(value), key == "allow"});
            } else {
                bool ok = false;
                const double seconds = value.toDouble(&ok);
                // Capped while still a double, so a huge value cannot overflow the int: "2.5"
                // gives 2500 and "120" gives 60000. A later delay replaces an earlier one.
                if (ok && seconds >= 0)
                    g->delayMs = int(qMin(seconds * 1000.0, double(maxCrawlDelayMs)));
            }
        }
    }
    // oursSeen decides, not whether rules were found: a group of ours without rules allows
    // everything instead of falling back to "*".
    const Group &chosen = oursSeen ? ours : any;
    RobotsRules r;
    r.m_rules = chosen.rules;
    r.m_crawlDelayMs = qMax(0, chosen.delayMs);
    return r;
}

bool RobotsRules::allows(const QString &pathAndQuery) const
{
    QByteArray path = normalised(pathAndQuery.toUtf8());
    if (path.isEmpty())
        path = "/";
    // Tested before m_refuseAll, so robots.txt itself stays allowed even after disallowAll.
    if (path == "/robots.txt")
        return true;
    if (m_refuseAll)
        return false;
    qsizetype best = -1;
    bool allowed = true;
    for (const Rule &rule : m_rules) {
        const qsizetype length = rule.pattern.size();
        if (length < best || !matches(rule.pattern, path))
            continue;
        // For "/a/b/c", allow "/a/b" (4 bytes) beats disallow "/a" (2 bytes) in either file order.
        // At equal length only an allow may replace the earlier result.
        if (length > best || rule.allow) {
            allowed = rule.allow;
            best = length;
        }
    }
    return allowed;
}

bool RobotsRules::refusesAnything() const
{
    return m_refuseAll
        || std::any_of(m_rules.cbegin(), m_rules.cend(), [](const Rule &r) { return !r.allow; });
}

QString productTokenOf(const QByteArray &userAgent)
{
    QByteArray text = userAgent;
    // The comment runs from the first "(" to the last ")", so nested brackets stay inside it. Case
    // is kept, as parse lowers the token itself.
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open >= 0 && close > open) {
        const QByteArrayList items = text.mid(open + 1, close - open - 1).split(';');
        text = items.last().trimmed();
        text = text.left(text.indexOf(' '));
    } else {
        text = text.left(text.indexOf('/')).trimmed();
    }
    return QString::fromLatin1(text);
}

} // namespace crawl
