// robots.txt as RFC 9309 reads it: group choice, longest match, Allow on ties, "*" and "$",
// percent-encoding, Crawl-delay, and what a hostile file cannot do.
#include "crawl/robots.h"
#include "testsupport.h"

using crawl::RobotsRules;

// Each test parses robots.txt text given in the code, so no server is needed. The verdicts depend
// on one rule: of the patterns in the chosen group that match a path, the longest decides.
class TestRobots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matching_data()
    {
        QTest::addColumn<QByteArray>("robots");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        // The Disallow pattern has 9 characters and the Allow has 17, so /private/open.htm matches
        // both and the longer Allow wins. The other files in the folder match the 9-character rule
        // alone.
        const QByteArray star = "User-agent: *\nDisallow: /private/\nAllow: /private/open.htm\n";
        QTest::newRow("no rules") << QByteArray() << "/x" << true;
        QTest::newRow("prefix refused") << star << "/private/a.htm" << false;
        QTest::newRow("folder itself") << star << "/private/" << false;
        QTest::newRow("not a prefix") << star << "/privateer.htm" << true;
        QTest::newRow("longer allow wins") << star << "/private/open.htm" << true;
        QTest::newRow("case matters in paths") << star << "/Private/a.htm" << true;
        // Both patterns are the same 5 characters, so length cannot decide, and the Allow must win
        // although it stands second.
        const QByteArray tie = "User-agent: *\nDisallow: /page\nAllow: /page\n";
        QTest::newRow("allow wins a tie") << tie << "/page.htm" << true;
        // /a/b/c matches both rules and the 4-character Disallow beats the 2-character Allow; /a/x
        // matches the Allow alone.
        const QByteArray longer = "User-agent: *\nAllow: /a\nDisallow: /a/b\n";
        QTest::newRow("longer disallow wins") << longer << "/a/b/c" << false;
        QTest::newRow("shorter allow elsewhere") << longer << "/a/x" << true;
        // "$" is an anchor at the end of a pattern only. The 8-character Allow has it in the
        // middle: read as an anchor there, it would match /files/report.pdf and beat the
        // 7-character Disallow, and the first row below would flip.
        const QByteArray wild = "User-agent: *\nDisallow: /*.pdf$\nDisallow: /*/print\nAllow: /*.pdf$x\n";
        QTest::newRow("star and end") << wild << "/files/report.pdf" << false;
        QTest::newRow("end anchors") << wild << "/files/report.pdf?x=1" << true;
        QTest::newRow("star inside") << wild << "/news/2024/print/1.htm" << false;
        QTest::newRow("star needs its tail") << wild << "/news/2024/printer" << false;
        QTest::newRow("star no match") << wild << "/news/prin" << true;
        // The path handed to allows() carries its query string, which is matched like the rest of
        // the path.
        const QByteArray query = "User-agent: *\nDisallow: /*?sort=\n";
        QTest::newRow("query matched") << query << "/list.php?sort=name" << false;
        QTest::newRow("other query") << query << "/list.php?page=2" << true;
        // A group that names us replaces the "*" group instead of adding to it: /index.htm is
        // allowed although "*" refuses everything.
        const QByteArray ours = "User-agent: *\nDisallow: /\n\nUser-agent: tollbrook\nDisallow: /tmp/\n";
        QTest::newRow("our group over star") << ours << "/index.htm" << true;
        QTest::newRow("our group rules") << ours << "/tmp/x" << false;
        const QByteArray other = "User-agent: OtherBot\nDisallow: /\n";
        QTest::newRow("another robot's group") << other << "/index.htm" << true;
        // Agent names are compared without case or version, so both Tollbrook groups apply
        // together. The last group starts with no blank line before it: a User-agent line that
        // follows a rule opens a new group.
        const QByteArray merged = "User-agent: Tollbrook/2.0\nDisallow: /a/\n\nUser-agent: *\nDisallow: /\n"
                                  "User-agent: TOLLBROOK\nDisallow: /b/\n";
        QTest::newRow("groups merged, a") << merged << "/a/1" << false;
        QTest::newRow("groups merged, b") << merged << "/b/1" << false;
        QTest::newRow("groups merged, other") << merged << "/c/1" << true;
        const QByteArray shared = "User-agent: OtherBot\nUser-agent: Tollbrook\nDisallow: /shared/\n";
        QTest::newRow("group of several agents") << shared << "/shared/x" << false;
        // A Disallow without a value matches nothing; taken as an empty prefix it would refuse
        // every path.
        const QByteArray empty = "User-agent: *\nDisallow:\n";
        QTest::newRow("empty disallow") << empty << "/anything" << true;
        const QByteArray all = "User-agent: *\nDisallow: /\n";
        QTest::newRow("all refused") << all << "/" << false;
        // An empty path counts as "/", while /robots.txt stays allowed even under a rule that
        // refuses all.
        QTest::newRow("empty path is the root") << all << "" << false;
        QTest::newRow("robots.txt itself") << all << "/robots.txt" << true;
        // Both sides are brought to one form before they are compared: %7E equals "~", raw UTF-8
        // bytes equal their escapes, and %2f equals %2F. An escaped slash stays apart from a real
        // one, so /a/b is not refused.
        const QByteArray enc = "User-agent: *\nDisallow: /%7Ejoe/\nDisallow: /caf\xc3\xa9/\nDisallow: /a%2fb\n";
        QTest::newRow("escaped unreserved") << enc << "/~joe/x" << false;
        QTest::newRow("raw UTF-8 in file") << enc << "/caf%C3%A9/menu" << false;
        QTest::newRow("escape case") << enc << "/a%2Fb" << false;
        QTest::newRow("escaped slash is no slash") << enc << "/a/b" << true;
        // The blank line after the agent and the Sitemap line must not close the group, or the
        // rule for /y would be lost. The comment and the blank before it are cut, leaving the
        // pattern "/x".
        const QByteArray messy = "# comment\r\nUSER-AGENT : * # all\r\n\r\nDISALLOW:/x # no\r\nSitemap: /s.xml\r\n"
                                 "Disallow: /y\r\n";
        QTest::newRow("case, blanks, CR LF, comments") << messy << "/x1" << false;
        QTest::newRow("sitemap keeps the group") << messy << "/y" << false;
        const QByteArray noAgent = "Disallow: /\n";
        QTest::newRow("rules before any agent") << noAgent << "/" << true;
    }
    void matching()
    {
        QFETCH(QByteArray, robots);
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        QCOMPARE(RobotsRules::parse(robots, QStringLiteral("Tollbrook")).allows(path), allowed);
    }

    // The header gives seconds, fractions included, and the result is whole milliseconds: 0.5
    // becomes 500.
    void crawlDelay()
    {
        const auto delay = [](const QByteArray &text) {
            return RobotsRules::parse(text, QStringLiteral("Tollbrook")).crawlDelayMs();
        };
        QCOMPARE(delay("User-agent: *\nCrawl-delay: 2\n"), 2000);
        QCOMPARE(delay("User-agent: *\nCrawl-delay: 0.5\n"), 500);
        // A negative or unreadable delay counts as none, and a huge one is cut to the maximum.
        QCOMPARE(delay("User-agent: *\nCrawl-delay: -1\n"), 0);
        QCOMPARE(delay("User-agent: *\nCrawl-delay: soon\n"), 0);
        QCOMPARE(delay("User-agent: *\nCrawl-delay: 86400\n"), RobotsRules::maxCrawlDelayMs);
        // Ours, not the other group's.
        QCOMPARE(delay("User-agent: *\nCrawl-delay: 9\nUser-agent: Tollbrook\nCrawl-delay: 1\n"), 1000);
    }

    void boundsAndFailures()
    {
        // Past the size bound nothing is read: a rule there does not count.
        QByteArray big = "User-agent: *\n";
        // The filler alone is as long as the bound, so the Disallow after it lies beyond whatever
        // the bound is. It is a comment, so the cut leaves no half-read rule.
        big += QByteArray(RobotsRules::maxBytes, '#');
        big += "\nDisallow: /\n";
        QVERIFY(RobotsRules::parse(big, QStringLiteral("Tollbrook")).allows(QStringLiteral("/x")));
        // Many stars against a long path end (a matcher that backtracked exponentially would
        // not end within the test's time limit).
        QByteArray stars = "User-agent: *\nDisallow: /" + QByteArray("*a").repeated(2000) + "b\n";
        QVERIFY(RobotsRules::parse(stars, QStringLiteral("Tollbrook")).allows(QLatin1Char('/') + QString(20000, u'a')));
        // A server that cannot say refuses everything but robots.txt, with its reason.
        const RobotsRules down = RobotsRules::disallowAll(QStringLiteral("its robots.txt answered 503"));
        QVERIFY(!down.allows(QStringLiteral("/")));
        QVERIFY(down.allows(QStringLiteral("/robots.txt")));
        QVERIFY(down.refusal().contains(QLatin1String("503")));
        QVERIFY(RobotsRules::allowAll().allows(QStringLiteral("/any")));
    }

    // The name found here is the kind that parse() compares with the User-agent lines. A
    // browser-like header must give the product inside the parentheses, not "Mozilla", and a
    // version after "/" is dropped.
    void productToken()
    {
        QCOMPARE(crawl::productTokenOf("Mozilla/4.0 (compatible; MSIE 6.0; Tollbrook Downloader)"),
                 QStringLiteral("Tollbrook"));
        QCOMPARE(crawl::productTokenOf("Tollbrook/1.2"), QStringLiteral("Tollbrook"));
    }
};

TB_TEST_MAIN(QCoreApplication, TestRobots)
#include "test_robots.moc"
