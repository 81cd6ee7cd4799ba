// The URL helper: combining as redirects need it, canonical form, splitting and composing.
#include "http/wineturl.h"
#include "testsupport.h"

// Checks CWinInet_URL as plain string work, with no network: joining a base and a reference,
// bringing a URL into canonical form, splitting one into properties and composing one from them.
// Most cases are table rows, each run on a fresh object, and an unusable input is expected to give
// an empty string. CrackUrl() and CreateURL() share the object's properties, so one test splits a
// URL and composes it again to get the same text back. A failed split is the exception to empty
// results, as it leaves blanks in the text properties.
class TestWinInetUrl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void combine_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("result");
        // Copied into an int because Qt Test compares the type of each streamed value with its
        // column; the enum value itself would not match the int column.
        const int noEncode = CWinInet_URL::ICU_NO_ENCODE;
        QTest::newRow("empty base") << ""
                                    << "a.htm" << noEncode << "";
        // An empty reference gives an empty result and not the base. A caller that wants the base
        // in that case has to handle it before the call.
        QTest::newRow("empty reference") << "http://h/a/b.htm"
                                         << "" << noEncode << "";
        // The base must have a scheme; "h/a/b.htm" is not taken as a host with a path.
        QTest::newRow("base without scheme") << "h/a/b.htm"
                                             << "c.htm" << noEncode << "";
        QTest::newRow("root-relative") << "http://h.com/a/b.htm"
                                       << "/c/d.htm" << noEncode << "http://h.com/c/d.htm";
        QTest::newRow("same folder") << "http://h.com/a/b.htm"
                                     << "e.htm" << noEncode << "http://h.com/a/e.htm";
        // The file name of the base is dropped first, leaving /a/b/. The two dots then remove b,
        // and x.htm is added to /a/.
        QTest::newRow("parent folder") << "http://h.com/a/b/c.htm"
                                       << "../x.htm" << noEncode << "http://h.com/a/x.htm";
        // Dot segments inside the reference are resolved as well: from /a/, k is entered and left
        // again, which leaves /a/m.htm.
        QTest::newRow("dot segments") << "http://h.com/a/b.htm"
                                      << "./k/../m.htm" << noEncode << "http://h.com/a/m.htm";
        QTest::newRow("port kept") << "http://h.com:8080/a/b.htm"
                                   << "c.htm" << noEncode << "http://h.com:8080/a/c.htm";
        // A reference with its own scheme comes back letter for letter, so the capitals in HTTP
        // and Other.com stay. Two spellings of one address are not made equal here.
        QTest::newRow("absolute unchanged")
            << "http://h.com/a"
            << "HTTP://Other.com/Z.htm" << noEncode << "HTTP://Other.com/Z.htm";
        QTest::newRow("https reference") << "http://h.com/a"
                                         << "https://s.com/q" << noEncode << "https://s.com/q";
        // The scheme is all that is taken from the base; host and path come from the reference.
        QTest::newRow("network-path reference") << "http://h.com/a"
                                                << "//g.com/p" << noEncode << "http://g.com/p";
        // A bare query keeps the file name b.htm, where a relative path would have replaced it.
        QTest::newRow("query only") << "http://h.com/a/b.htm"
                                    << "?q=1" << noEncode << "http://h.com/a/b.htm?q=1";
        QTest::newRow("space left as written") << "http://h.com/a/b.htm"
                                               << "x y.htm" << noEncode << "http://h.com/a/x y.htm";
        // The same input as the row before with flags 0: the space becomes %20. The flag alone
        // decides this.
        QTest::newRow("space encoded without the flag")
            << "http://h.com/a/b.htm"
            << "x y.htm" << 0 << "http://h.com/a/x%20y.htm";
        // The result is 315 characters long, 15 of the prefix and 300 of the name, and must not be
        // cut to any buffer size.
        const QString longPath = QString(300, QLatin1Char('p'));
        QTest::newRow("long result returned whole")
            << "http://h.com/a/b.htm" << longPath << noEncode << "http://h.com/a/" + longPath;
    }

    void combine()
    {
        QFETCH(QString, base);
        QFETCH(QString, relative);
        QFETCH(int, flags);
        QFETCH(QString, result);
        CWinInet_URL url;
        QCOMPARE(url.CombineUrl(base, relative, flags), result);
    }

    void canonicalize_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty") << "" << 0 << "";
        // A host name without a scheme is not completed to http; it gives an empty string.
        QTest::newRow("not absolute") << "www.h.com/a" << 0 << "";
        QTest::newRow("dot segments removed")
            << "http://h.com/a/./b/../c.htm" << 0 << "http://h.com/a/c.htm";
        // The dots are resolved in the path, /a/../b.asp to /b.asp, while ?x=1 stays behind it
        // unchanged.
        QTest::newRow("query kept")
            << "http://h.com/a/../b.asp?x=1" << 0 << "http://h.com/b.asp?x=1";
        QTest::newRow("space escaped") << "http://h.com/a b.htm" << 0 << "http://h.com/a%20b.htm";
        QTest::newRow("space kept with no-encode")
            << "http://h.com/a b.htm" << int(CWinInet_URL::ICU_NO_ENCODE) << "http://h.com/a b.htm";
    }

    void canonicalize()
    {
        QFETCH(QString, source);
        QFETCH(int, flags);
        QFETCH(QString, result);
        CWinInet_URL url;
        QCOMPARE(url.CanonicalizeUrl(source, flags), result);
    }

    // The zeros matter to callers: CreateURL() gives an empty string for scheme 0, so an object
    // has to be given a scheme before it can compose anything.
    void newObjectIsEmpty()
    {
        CWinInet_URL url;
        QCOMPARE(url.Scheme(), 0);
        QCOMPARE(url.Port(), 0);
        QVERIFY(url.HostHame().isEmpty() && url.UserName().isEmpty() && url.Password().isEmpty());
        QVERIFY(url.URLPath().isEmpty() && url.ExtraInfo().isEmpty());
    }

    void crackAndCreate_data()
    {
        // The expected parts stand in the order in which crackAndCreate() fetches them. The extra
        // column takes the query and the fragment together, starting with the question mark.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extra");
        // No port is written in the source, so 80 is filled in from the scheme.
        QTest::newRow("plain http") << "http://www.h.com/a/b.htm" << int(CWinInet_URL::SchemeHttp)
                                    << "www.h.com" << 80 << ""
                                    << ""
                                    << "/a/b.htm"
                                    << "";
        QTest::newRow("everything") << "https://me:pw@h.com:8443/p/q.asp?x=1&y=2#top"
                                    << int(CWinInet_URL::SchemeHttps) << "h.com" << 8443 << "me"
                                    << "pw"
                                    << "/p/q.asp"
                                    << "?x=1&y=2#top";
        // The default depends on the scheme: 21 for ftp, again without being written in the
        // source.
        QTest::newRow("ftp default port")
            << "ftp://f.h.com/pub/file.zip" << int(CWinInet_URL::SchemeFtp) << "f.h.com" << 21 << ""
            << ""
            << "/pub/file.zip"
            << "";
    }

    void crackAndCreate()
    {
        QFETCH(QString, source);
        QFETCH(int, scheme);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, path);
        QFETCH(QString, extra);
        CWinInet_URL url;
        url.CrackUrl(source);
        QCOMPARE(url.Scheme(), scheme);
        QCOMPARE(url.HostHame(), host);
        QCOMPARE(url.Port(), port);
        QCOMPARE(url.UserName(), user);
        QCOMPARE(url.Password(), password);
        QCOMPARE(url.URLPath(), path);
        QCOMPARE(url.ExtraInfo(), extra);
        // Composing the parts again gives the URL back.
        QCOMPARE(url.CreateURL(), source);
    }

    void crackFailureLeavesBlanks()
    {
        CWinInet_URL url;
        // Scheme and port get values first so that the end of the test can show they survive a
        // failed split.
        url.setScheme(CWinInet_URL::SchemeHttp);
        url.setPort(8080);
        url.CrackUrl(QStringLiteral("not a url"));
        // On failure each text property holds 1024 spaces and is not empty. Testing HostHame()
        // with isEmpty() therefore does not reveal a failed CrackUrl().
        const QString blanks(1024, QLatin1Char(' '));
        QCOMPARE(url.HostHame(), blanks);
        QCOMPARE(url.UserName(), blanks);
        QCOMPARE(url.Password(), blanks);
        QCOMPARE(url.URLPath(), blanks);
        QCOMPARE(url.ExtraInfo(), blanks);
        // Scheme and port still hold the values set before the call, so they too say nothing about
        // whether the split worked.
        QCOMPARE(url.Scheme(), int(CWinInet_URL::SchemeHttp));
        QCOMPARE(url.Port(), 8080);
    }

    void createFromProperties_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        // Port 80 is the default for http and is left out, while 81 in the next row is written.
        // The round trip in crackAndCreate() depends on the same rule.
        QTest::newRow("default port left out")
            << int(CWinInet_URL::SchemeHttp) << "h.com" << 80 << "/x.htm"
            << "http://h.com/x.htm";
        QTest::newRow("other port written")
            << int(CWinInet_URL::SchemeHttp) << "h.com" << 81 << "/x.htm"
            << "http://h.com:81/x.htm";
        // Two repairs in one row: port 0 counts as no port and is not written, and the missing
        // slash is put between host and path.
        QTest::newRow("path without slash")
            << int(CWinInet_URL::SchemeHttp) << "h.com" << 0 << "x.htm"
            << "http://h.com/x.htm";
        // Scheme 0, the value of a new object, gives an empty string even though host and path are
        // set.
        QTest::newRow("unknown scheme") << 0 << "h.com" << 80 << "/x"
                                        << "";
        QTest::newRow("web address without host")
            << int(CWinInet_URL::SchemeHttp) << "" << 80 << "/x"
            << "";
    }

    void createFromProperties()
    {
        QFETCH(int, scheme);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        QFETCH(QString, result);
        // User name, password and extra info are never set here and stay empty, so the expected
        // URLs have no user part and no query.
        CWinInet_URL url;
        url.setScheme(scheme);
        url.setHostHame(host);
        url.setPort(port);
        url.setURLPath(path);
        QCOMPARE(url.CreateURL(), result);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for the
// slots to be found by Qt Test.
TB_TEST_MAIN(QCoreApplication, TestWinInetUrl)
#include "test_wineturl.moc"
