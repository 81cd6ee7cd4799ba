/*
 * Data-driven Qt tests that pin down how Url normalises text, splits it into parts, resolves
 * references, converts to and from the scheme-less queue text, and compares. Most tests are a
 * pair: a slot ending in _data fills a table, and the slot of the same name runs once per row and
 * fetches the columns by name, so column names and types must agree between the two. The slots
 * share no state; each builds its URLs afresh from text. Where a table gives an empty string as
 * the expected URL, the input must be refused: isValid() is false and toString() is empty.
 */
#include "testsupport.h"
#include "url/url.h"

#include <QSet>

using url::Url;

// Qt Test runs the private slots as tests, except that a slot ending in _data is called only to
// supply rows to its partner. A new table therefore needs exactly the name of its test plus _data.
class TestUrl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseNormalises_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: invalid
        QTest::newRow("scheme and host lower-cased, path kept")
            << "HTTP://WWW.Example.COM/Docs/A.htm" << "http://www.example.com/Docs/A.htm";
        QTest::newRow("empty path is /") << "http://www.example.com" << "http://www.example.com/";
        // A port is dropped only if it is the default of the URL's own scheme: 80 goes on http and
        // 443 on https, while 80 on https stays because removing it would point to another port.
        QTest::newRow("http's own port dropped") << "http://www.example.com:80/a" << "http://www.example.com/a";
        QTest::newRow("https's own port dropped") << "https://www.example.com:443/a" << "https://www.example.com/a";
        QTest::newRow("80 on https kept") << "https://www.example.com:80/a" << "https://www.example.com:80/a";
        QTest::newRow("other port kept") << "http://127.0.0.1:8080/x" << "http://127.0.0.1:8080/x";
        // Here "." vanishes and ".." removes the segment before it: /b/./c/../d loses c and
        // becomes /b/d. At the root there is nothing left to remove, so further ".." segments are
        // ignored.
        QTest::newRow("dot segments") << "http://a/b/./c/../d" << "http://a/b/d";
        QTest::newRow("never above the root") << "http://a/../../x" << "http://a/x";
        // Percent-encoded dots count as dots before segments are resolved, in either letter case
        // and when mixed with plain ones. So %2e%2E acts as ".." and takes b away, leaving /c.
        QTest::newRow("encoded dots climb") << "http://a/b/%2e%2E/c" << "http://a/c";
        QTest::newRow("half-encoded dots climb") << "http://a/b/c/.%2e/d" << "http://a/b/d";
        // A dot segment at the end leaves a folder, so the result ends in a slash: /b/.. gives /
        // and /b/. gives /b/.
        QTest::newRow("trailing ..") << "http://a/b/.." << "http://a/";
        QTest::newRow("trailing .") << "http://a/b/." << "http://a/b/";
        QTest::newRow("dots inside names stay") << "http://a/b/..c/d./.e" << "http://a/b/..c/d./.e";
        QTest::newRow("double slash kept") << "http://a/b//c" << "http://a/b//c";
        // Three rules meet in this row: outer blanks are trimmed, tabs and line breaks inside are
        // deleted, and a space inside is encoded. "x y", a tab and ".htm" thus become x%20y.htm.
        QTest::newRow("blanks and line breaks") << "  http://a/x y\t.htm \n" << "http://a/x%20y.htm";
        QTest::newRow("backslashes before the query") << "http:\\\\a\\b\\c" << "http://a/b/c";
        QTest::newRow("extra slashes after the scheme") << "http:///a/b" << "http://a/b";
        QTest::newRow("fragment kept") << "http://a/p#Frag" << "http://a/p#Frag";
        QTest::newRow("query kept as written") << "http://a/p?B=1&a=2" << "http://a/p?B=1&a=2";
        // Non-ASCII characters are written differently by place: in the path as percent-encoded
        // UTF-8, where U+00E4 becomes %C3%A4, and in the host, as the next row shows, in the ASCII
        // "xn--" form.
        QTest::newRow("non-ASCII path encoded") << "http://a/\u00e4.htm" << "http://a/%C3%A4.htm";
        QTest::newRow("international host") << "http://www.ex\u00e4mple.com/" << "http://www.xn--exmple-cua.com/";
        QTest::newRow("IPv6 host") << "http://[::1]:8080/" << "http://[::1]:8080/";
        QTest::newRow("user information kept") << "http://me@a/x" << "http://me@a/x";
        // A mailto URL has no host, so nothing after the scheme is lower-cased, not even the
        // domain behind the @.
        QTest::newRow("mailto") << "mailto:Someone@Example.com" << "mailto:Someone@Example.com";
        QTest::newRow("no scheme") << "www.example.com/a" << "";
        QTest::newRow("no host") << "http://" << "";
        QTest::newRow("port out of range") << "http://a:99999/" << "";
        QTest::newRow("empty") << "" << "";
    }
    void parseNormalises()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const Url u = Url::parse(text);
        QCOMPARE(u.isValid(), !expected.isEmpty());
        QCOMPARE(u.toString(), expected);
        // The text it writes reads back as the same URL, with the QUrl parser and without.
        if (u.isValid()) {
            // Normalising must be stable: a second pass over the output changes nothing. An escape
            // such as %20 must not be encoded again into %2520, and a dropped port or resolved dot
            // segment must not come back by way of toEncoded() or toQUrl().
            QCOMPARE(Url::parse(u.toString()).toString(), expected);
            QCOMPARE(Url::fromEncoded(u.toEncoded()).toString(), expected);
            QCOMPARE(Url::fromQUrl(u.toQUrl()).toString(), expected);
        }
    }

    void parts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("effectivePort");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("lastSegment");
        QTest::addColumn<QString>("query"); // "-": none
        QTest::addColumn<QString>("fragment"); // "-": none
        // port() is -1 when the text names no port, and effectivePort() then gives the scheme's
        // default, 80 or 443. For mailto, which has no default, it is 0.
        QTest::newRow("plain") << "http://www.example.com/docs/a.htm" << "http" << "www.example.com" << -1
                               << 80 << "/docs/a.htm" << "a.htm" << "-" << "-";
        QTest::newRow("folder") << "https://h/docs/" << "https" << "h" << -1 << 443 << "/docs/" << ""
                                << "-" << "-";
        QTest::newRow("port, query, fragment")
            << "http://127.0.0.1:8080/a/b.php?x=1&y=/z#top" << "http" << "127.0.0.1" << 8080 << 8080
            << "/a/b.php" << "b.php" << "x=1&y=/z" << "top";
        QTest::newRow("empty query and fragment") << "http://h/a?#" << "http" << "h" << -1 << 80 << "/a"
                                                  << "a" << "" << "";
        // lastSegment comes from the path alone, so the dot in v=1.2 must not be taken for part of
        // the name. For a path ending in a slash it is empty.
        QTest::newRow("query holding a dot, name without")
            << "http://h/about?v=1.2" << "http" << "h" << -1 << 80 << "/about" << "about" << "v=1.2" << "-";
        // The colon inside me:pw must not be read as the start of the port: host and port are what
        // follows the @, giving h and 81.
        QTest::newRow("user information") << "http://me:pw@h:81/" << "http" << "h" << 81 << 81 << "/" << ""
                                          << "-" << "-";
        QTest::newRow("IPv6") << "http://[::1]:9/x" << "http" << "[::1]" << 9 << 9 << "/x" << "x" << "-" << "-";
        QTest::newRow("mailto") << "mailto:a@b" << "mailto" << "" << -1 << 0 << "a@b" << "a@b" << "-" << "-";
    }
    void parts()
    {
        QFETCH(QString, text);
        const Url u = Url::parse(text);
        QVERIFY(u.isValid());
        // QTEST fetches the column using the type of the value under test, so the parts are turned
        // into QString to match the QString columns.
        QTEST(QString(u.scheme()), "scheme");
        QTEST(QString(u.host()), "host");
        QTEST(u.port(), "port");
        QTEST(u.effectivePort(), "effectivePort");
        QTEST(QString(u.path()), "path");
        QTEST(QString(u.lastSegment()), "lastSegment");
        QTEST(u.hasQuery() ? QString(u.query()) : QStringLiteral("-"), "query");
        QTEST(u.hasFragment() ? QString(u.fragment()) : QStringLiteral("-"), "fragment");
    }

    void resolution_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("expected");
        // The reference resolution examples of RFC 3986 (5.4.1 and 5.4.2).
        const QString b = QStringLiteral("http://a/b/c/d;p?q");
        // Each row is a reference and its expected result. The base path is /b/c/d;p, so a
        // relative name replaces d;p and keeps the folder /b/c/. "?y" keeps d;p and swaps the
        // query, and "#s" keeps the query too. "../../../g" reaches the root after two steps, and
        // the third has no effect. Dot segments are resolved in the path only: in "g?y/../x" they
        // stay as written.
        const char *const rows[][2] = {
            {"g:h", "g:h"},
            {"g", "http://a/b/c/g"},
            {"./g", "http://a/b/c/g"},
            {"g/", "http://a/b/c/g/"},
            {"/g", "http://a/g"},
            {"//g", "http://g/"},
            {"?y", "http://a/b/c/d;p?y"},
            {"g?y", "http://a/b/c/g?y"},
            {"#s", "http://a/b/c/d;p?q#s"},
            {"g#s", "http://a/b/c/g#s"},
            {"g?y#s", "http://a/b/c/g?y#s"},
            {";x", "http://a/b/c/;x"},
            {"g;x", "http://a/b/c/g;x"},
            {"g;x?y#s", "http://a/b/c/g;x?y#s"},
            {"", "http://a/b/c/d;p?q"},
            {".", "http://a/b/c/"},
            {"./", "http://a/b/c/"},
            {"..", "http://a/b/"},
            {"../", "http://a/b/"},
            {"../g", "http://a/b/g"},
            {"../..", "http://a/"},
            {"../../", "http://a/"},
            {"../../g", "http://a/g"},
            {"../../../g", "http://a/g"},
            {"../../../../g", "http://a/g"},
            {"/./g", "http://a/g"},
            {"/../g", "http://a/g"},
            {"g.", "http://a/b/c/g."},
            {".g", "http://a/b/c/.g"},
            {"g..", "http://a/b/c/g.."},
            {"..g", "http://a/b/c/..g"},
            {"./../g", "http://a/b/g"},
            {"./g/.", "http://a/b/c/g/"},
            {"g/./h", "http://a/b/c/g/h"},
            {"g/../h", "http://a/b/c/h"},
            {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
            {"g;x=1/../y", "http://a/b/c/y"},
            {"g?y/./x", "http://a/b/c/g?y/./x"},
            {"g?y/../x", "http://a/b/c/g?y/../x"},
            {"g#s/./x", "http://a/b/c/g#s/./x"},
            {"g#s/../x", "http://a/b/c/g#s/../x"},
            // Where browsers part from the strict reading: "http:g" on an http page is
            // relative.
            {"http:g", "http://a/b/c/g"},
        };
        for (const auto &row : rows)
            QTest::addRow("rfc %s", row[0]) << b << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);

        const QString page = QStringLiteral("http://www.example.com/dir/page.htm");
        // The backslashes are turned into slashes first, so this is ../x/y.htm. From the folder
        // /dir/ it climbs to the root and gives /x/y.htm.
        QTest::newRow("backslashes") << page << "..\\x\\y.htm" << "http://www.example.com/x/y.htm";
        QTest::newRow("three slashes") << page << "///other.example/x" << "http://other.example/x";
        // What follows a scheme without slashes depends on the page. If the scheme differs from
        // the page's, as https does here, the text is a host. If it is the same, as in "http:g"
        // above and "http:/x.htm" below, the text is a path on the page's host.
        QTest::newRow("other web scheme without slashes is a host")
            << page << "https:other.example/x" << "https://other.example/x";
        QTest::newRow("same scheme, one slash") << page << "http:/x.htm" << "http://www.example.com/x.htm";
        QTest::newRow("absolute, upper case") << page << "HTTP://WWW.EXAMPLE.COM/B" << "http://www.example.com/B";
        QTest::newRow("absolute with its own port") << page << "http://www.example.com:80/x"
                                                    << "http://www.example.com/x";
        QTest::newRow("blanks and a line break") << page << "  a\n.htm  " << "http://www.example.com/dir/a.htm";
        QTest::newRow("space inside") << page << "my file.htm" << "http://www.example.com/dir/my%20file.htm";
        QTest::newRow("javascript stays what it is") << page << "javascript:void(0)" << "javascript:void(0)";
        QTest::newRow("mailto") << page << "mailto:x@y" << "mailto:x@y";
        QTest::newRow("scheme-relative keeps https")
            << "https://h/dir/p.htm" << "//cdn.example/s.js" << "https://cdn.example/s.js";
        QTest::newRow("https page, parent folder") << "https://h/dir/p.htm" << "../up.htm" << "https://h/up.htm";
        QTest::newRow("port of the page kept") << "http://127.0.0.1:8080/d/p.htm" << "q.htm"
                                               << "http://127.0.0.1:8080/d/q.htm";
        QTest::newRow("fragment of the page dropped") << "http://h/p.htm#top" << "q.htm" << "http://h/q.htm";
        QTest::newRow("encoded dots") << page << "%2e%2e/x" << "http://www.example.com/x";
        // Two slashes announce a host, but none follows, so the result is invalid rather than
        // falling back to the page. In "///other.example/x" above, the surplus slash is skipped
        // because a host does follow.
        QTest::newRow("nothing but slashes") << page << "//" << "";
    }
    void resolution()
    {
        QFETCH(QString, base);
        QFETCH(QString, reference);
        QFETCH(QString, expected);
        const Url u = Url::parse(base).resolved(reference);
        QCOMPARE(u.toString(), expected);
        QCOMPARE(u.isValid(), !expected.isEmpty());
    }

    // Queue text is host, optional port, path and query without a scheme; whether the URL is https
    // travels beside it as a flag. These rows are in final form, so the conversion must be exact
    // both ways.
    void queueText_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("https");
        QTest::newRow("page") << "http://www.example.com/docs/a.htm" << "www.example.com/docs/a.htm" << false;
        QTest::newRow("root") << "http://www.example.com/" << "www.example.com/" << false;
        QTest::newRow("https root") << "https://www.example.com/" << "www.example.com/" << true;
        QTest::newRow("port and query") << "http://127.0.0.1:8080/a?b=c" << "127.0.0.1:8080/a?b=c" << false;
        QTest::newRow("https with its port") << "https://h:8443/x" << "h:8443/x" << true;
        // Port 443 is the default for https, not for http, so it has to be written here. Without
        // it the text would read back as port 80.
        QTest::newRow("http on 443 keeps it") << "http://h:443/x" << "h:443/x" << false;
        QTest::newRow("escaped bar") << "http://h/a.php?x=a%7Cb" << "h/a.php?x=a%7Cb" << false;
    }
    void queueText()
    {
        QFETCH(QString, url);
        QFETCH(QString, text);
        QFETCH(bool, https);
        const Url u = Url::parse(url);
        QCOMPARE(u.toQueueText(), text);
        QCOMPARE(Url::fromQueueText(text, https), u);
        // The comparison above ignores fragments, as the equality table shows, so the full text is
        // compared as well.
        QCOMPARE(Url::fromQueueText(text, https).toString(), url);
    }

    // These texts are not in final form, so they are tested in one direction only: reading
    // normalises them just as parsing does. The flag also decides which written port is redundant,
    // and it yields to a scheme in the text itself.
    void queueTextForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("url");
        QTest::newRow("host without a slash") << "www.example.com" << false << "http://www.example.com/";
        QTest::newRow("host in capitals") << "WWW.Example.com/A.GIF" << false << "http://www.example.com/A.GIF";
        QTest::newRow("written port 80") << "h:80/x" << false << "http://h/x";
        QTest::newRow("written port 443 on a TLS host") << "h:443/x" << true << "https://h/x";
        QTest::newRow("scheme in the text wins") << "https://h/x" << false << "https://h/x";
        QTest::newRow("raw non-ASCII") << "h/\u00e4.gif" << false << "http://h/%C3%A4.gif";
        QTest::newRow("dots") << "h/a/../b.htm" << false << "http://h/b.htm";
    }
    void queueTextForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, https);
        QFETCH(QString, url);
        QCOMPARE(Url::fromQueueText(text, https).toString(), url);
    }

    // Queue texts already in their final form are taken apart without QUrl: that must give
    // the URL QUrl gives, whatever character stands in the host, path or query.
    void queueTextShortcutAgreesWithTheParser_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("https");
        // Covers the printable ASCII characters except the space, 94 in all, with four rows each.
        // Some of them move the borders between parts: with a slash, the host row becomes
        // "h/x.example:81/", whose host is just h. Rows are named by hexadecimal code, so the
        // slash is 002f.
        for (char16_t c = 0x21; c < 0x7f; ++c) {
            const QString ch(QChar{c});
            QTest::addRow("path %04x", unsigned(c)) << "h.example/a" + ch + "b.htm" << false;
            QTest::addRow("query %04x", unsigned(c)) << "h.example/p.php?x=" + ch + "y" << true;
            QTest::addRow("host %04x", unsigned(c)) << "h" + ch + "x.example:81/" << false;
            // A character right before a dot is tried apart from one inside a label, since a
            // hyphen, for example, is ordinary within a name but special at the end of a label.
            QTest::addRow("label end %04x", unsigned(c)) << "h" + ch + ".example/" << false;
        }
        // Edge cases for hosts, ports and dot segments. No result is listed, because the test asks
        // only that both routes agree, including on whether the text is valid.
        const char *const texts[] = {
            "127.0.0.1:8080/a", "127.1/", "0x7f.1/", "h.example:0080/", "h.example:80/",
            "h.example:443/", "h.example:65536/", "h.example:/", "xn--bcher-kva.example/",
            "xn--zz.example/", "h.example/./a", "h.example/a/..", "h.example/a/.../b",
            "h.example/a/.b", "h.example/a?../b", "h.example/a/..?q", "h..example/",
            ".h.example/", "h.example./", "-h.example/", "h-.example/", "h.example",
            "h.example/a//b", "h.example/%41", "h.example/a%2fb", "",
        };
        // Both flags are needed since the same text can normalise differently: port 80 in
        // "h.example:80/" is redundant for http but has to stay for https.
        for (const char *t : texts) {
            QTest::addRow("%s http", t) << QString::fromLatin1(t) << false;
            QTest::addRow("%s https", t) << QString::fromLatin1(t) << true;
        }
    }
    void queueTextShortcutAgreesWithTheParser()
    {
        QFETCH(QString, text);
        QFETCH(bool, https);
        const Url viaParser = Url::parse((https ? QStringLiteral("https://") : QStringLiteral("http://")) + text);
        const Url u = Url::fromQueueText(text, https);
        QCOMPARE(u.toString(), viaParser.toString());
        QCOMPARE(u.isValid(), viaParser.isValid());
        // Equal text does not prove that both routes split it at the same places, so the parts are
        // compared too. An invalid URL has no parts worth comparing.
        if (u.isValid()) {
            QCOMPARE(QString(u.host()), QString(viaParser.host()));
            QCOMPARE(u.port(), viaParser.port());
            QCOMPARE(QString(u.path()), QString(viaParser.path()));
            QCOMPARE(u.hasQuery(), viaParser.hasQuery());
        }
    }

    void hostKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "www.example.com/a" << "www.example.com";
        QTest::newRow("port, capitals") << "WWW.Example.com:8080/a" << "www.example.com:8080";
        QTest::newRow("scheme") << "https://H/x" << "h";
        QTest::newRow("no path") << "h" << "h";
    }
    void hostKey()
    {
        QFETCH(QString, text);
        QTEST(Url::hostKeyOfQueueText(text), "key");
    }

    void equality_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        // Equality ignores the fragment and works on the normalised form, so host case, a default
        // port and dot segments make no difference. Path case does, and so does an empty query
        // against none.
        QTest::newRow("fragment apart") << "http://h/p#one" << "http://h/p#two" << true;
        QTest::newRow("host case") << "http://H/p" << "http://h/p" << true;
        QTest::newRow("own port") << "http://h:80/p" << "http://h/p" << true;
        QTest::newRow("dots") << "http://h/a/../p" << "http://h/p" << true;
        QTest::newRow("empty path") << "http://h" << "http://h/" << true;
        QTest::newRow("path case") << "http://h/P" << "http://h/p" << false;
        QTest::newRow("scheme") << "https://h/p" << "http://h/p" << false;
        QTest::newRow("port") << "http://h:81/p" << "http://h/p" << false;
        QTest::newRow("query") << "http://h/p?a" << "http://h/p" << false;
        QTest::newRow("empty query") << "http://h/p?" << "http://h/p" << false;
    }
    void equality()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        const Url ua = Url::parse(a), ub = Url::parse(b);
        QCOMPARE(ua == ub, equal);
        // The lookup goes through qHash as well as operator==, so it fails if the two disagree
        // about what makes URLs equal, for instance if the hash took in the fragment.
        QSet<Url> set{ua};
        QCOMPARE(set.contains(ub), equal);
        // Equal URLs must hash alike under the same seed. The reverse is not checked, because
        // different URLs may collide.
        if (equal)
            QCOMPARE(qHash(ua, 7), qHash(ub, 7));
    }

    void withAndWithoutFragment()
    {
        const Url u = Url::parse(QStringLiteral("http://h/p?q#f"));
        QCOMPARE(u.withoutFragment().toString(), QStringLiteral("http://h/p?q"));
        QVERIFY(!u.withoutFragment().hasFragment());
        // withFragment() takes plain text without the "#" and encodes it, so the space becomes
        // %20.
        QCOMPARE(u.withoutFragment().withFragment(u"a b").toString(), QStringLiteral("http://h/p?q#a%20b"));
        QCOMPARE(u.toQueueText(), QStringLiteral("h/p?q"));
    }

    void hostIsWithin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("within");
        QTest::newRow("same host") << "http://example.com/" << "example.com" << true;
        QTest::newRow("subdomain") << "http://a.b.example.com/" << "example.com" << true;
        QTest::newRow("domain in capitals") << "http://www.example.com/" << "Example.COM" << true;
        // The domain must match whole labels from the right. badexample.com ends in the same
        // letters as example.com, but no dot stands before them.
        QTest::newRow("name ending alike") << "http://badexample.com/" << "example.com" << false;
        QTest::newRow("domain in the path") << "http://other.net/example.com" << "example.com" << false;
        QTest::newRow("domain in user information") << "http://example.com@other.net/" << "example.com" << false;
        // An empty domain matches no host, although every string ends with the empty string; a
        // plain suffix comparison would accept it.
        QTest::newRow("empty domain") << "http://example.com/" << "" << false;
    }
    void hostIsWithin()
    {
        QFETCH(QString, url);
        QFETCH(QString, domain);
        QTEST(Url::parse(url).hostIsWithin(domain), "within");
    }

    void tooLongIsRefused()
    {
        const QString path(Url::maxLength, QLatin1Char('a'));
        QVERIFY(!Url::parse(QStringLiteral("http://h/") + path).isValid());
        QVERIFY(Url::parse(QStringLiteral("http://h/") + path.left(1000)).isValid());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below, after
// the class is defined; without it the meta-object code would be missing at link time.
TB_TEST_MAIN(QCoreApplication, TestUrl)
#include "test_url.moc"
