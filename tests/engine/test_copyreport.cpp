// The check's report as read: problems grouped by what they name, the most named first,
// counts in their number, and a copy whose only faults are links to the site's own error
// pages told apart from one that is not whole.
#include "crawl/engine/copycheck.h"

#include <QtTest>

using engine::CopyProblem;
using engine::CopyReport;

namespace {
// Builds a report by hand, with no copy on disk. The counters are derived from the problems, so
// the two can't disagree, and each problem counts as one reference: three problems give references
// = 3.
CopyReport reportOf(const QList<CopyProblem> &problems)
{
    CopyReport r;
    r.read = true;
    r.files = 1;
    r.references = int(problems.size());
    r.problems = problems;
    for (const CopyProblem &p : problems) {
        // There is no default case: a kind added to CopyProblem needs its own line here, or its
        // problems would be listed but not counted.
        switch (p.kind) {
        case CopyProblem::Missing: ++r.missing; break;
        case CopyProblem::Online: ++r.online; break;
        case CopyProblem::ErrorPage: ++r.errorPages; break;
        case CopyProblem::Damaged: ++r.damaged; break;
        }
    }
    return r;
}
CopyProblem missing(const QString &page, const QString &target)
{
    return {CopyProblem::Missing, page, target, target, target};
}
// The fourth value is the detail that the grouped line shows in brackets, here "Error 404".
CopyProblem errorPage(const QString &page, const QString &target)
{
    return {CopyProblem::ErrorPage, page, target, QStringLiteral("Error 404"), target};
}
} // namespace

class TestCopyReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupsByTarget()
    {
        QList<CopyProblem> problems;
        // One picture named once, then a page named from 1,451 pages: the page comes first.
        problems << missing("a.html", "img/logo.png");
        // With the logo's one link this makes 1,452 links to 2 targets. A number above 999 also
        // brings the thousands separator into the expected text.
        for (int i = 0; i < 1451; ++i)
            problems << missing(QStringLiteral("p%1.html").arg(i), "whatsnew/changelog.html");
        // Two pages name the same target, so they form one group, and the example is the page
        // added first, index.html.
        problems << errorPage("index.html", "gone.html") << errorPage("a.html", "gone.html");
        // The third and fifth values differ here on purpose: the expected line shows "img/x.png",
        // without the host folder.
        problems << CopyProblem{CopyProblem::Damaged, "img/x.png", "host/img/x.png",
                                "the file has 3 Bytes, its transfer brought 6 Bytes", "img/x.png"};
        const CopyReport r = reportOf(problems);
        // Kinds come out as missing, damaged, error page, whatever the order they were added in. A
        // kind with several targets gets a heading and indented lines, a kind with a single target
        // one line. A picture and a page together are called "files".
        QCOMPARE(r.groupedLines(),
                 QStringList({"2 missing files, named by 1,452 links:",
                              "  whatsnew/changelog.html  (1,451 links, e.g. from p0.html)",
                              "  img/logo.png  (1 link, e.g. from a.html)",
                              "1 damaged file: img/x.png (the file has 3 Bytes, its transfer brought 6 Bytes)",
                              "1 error page, named by 2 links: gone.html (Error 404; e.g. from index.html)"}));
        QCOMPARE(r.verdictLine(), QStringLiteral("The copy is not whole."));
        QVERIFY(!r.onlySiteErrors());

        // One page named by every link: one line.
        const CopyReport one = reportOf({missing("index.html", "whatsnew/changelog.html"),
                                         missing("a.html", "whatsnew/changelog.html")});
        // The only target is a page, so the noun becomes "page" where the mixed group above said
        // "files".
        QCOMPARE(one.groupedLines(),
                 QStringList({"1 missing page, named by 2 links: whatsnew/changelog.html (e.g. from index.html)"}));
    }

    void errorPagesAloneAreTheSites()
    {
        const CopyReport r = reportOf({errorPage("index.html", "gone.html")});
        QVERIFY(r.onlySiteErrors());
        // whole() and onlySiteErrors() are separate answers: an error page alone makes the first
        // false and the second true.
        QVERIFY(!r.whole());
        QCOMPARE(r.verdictLine(), QStringLiteral("The copy is whole but for links to the site's own error pages "
                                                 "(pages its server answered with an error)."));
        // The same report with only the flag changed: a check that was cancelled has not seen
        // everything, so it can't say that error pages are the only faults.
        CopyReport cancelled = r;
        cancelled.cancelled = true;
        QVERIFY(!cancelled.onlySiteErrors());
        // No problems at all, in a report that was read, is what counts as whole.
        QVERIFY(reportOf({}).whole());
        QCOMPARE(reportOf({}).verdictLine(), QStringLiteral("The copy is whole."));
    }

    void countsInTheirNumber_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("line");
        QTest::newRow("one") << 1
                             << "1 file, 1 reference: 1 leads nowhere, 1 points online, 1 leads to an error page, "
                                "1 damaged file";
        // Zero takes the plural like twelve does, in nouns and verbs alike: "0 files", "0 lead
        // nowhere".
        QTest::newRow("none") << 0
                              << "0 files, 0 references: 0 lead nowhere, 0 point online, 0 lead to error pages, "
                                 "0 damaged files";
        QTest::newRow("several") << 12
                                 << "12 files, 12 references: 12 lead nowhere, 12 point online, 12 lead to error "
                                    "pages, 12 damaged files";
    }
    void countsInTheirNumber()
    {
        QFETCH(int, n);
        QFETCH(QString, line);
        CopyReport r;
        // One number in all six counters checks every noun and verb of the line in one go. The
        // problem list stays empty, so the line has to come from the counters alone.
        r.files = r.references = r.missing = r.online = r.errorPages = r.damaged = n;
        QCOMPARE(r.countsLine(), line);
    }
};

QTEST_GUILESS_MAIN(TestCopyReport)
#include "test_copyreport.moc"
