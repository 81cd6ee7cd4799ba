// One queue list as the window shows it: the columns and roles of each kind of entry, the
// failures-only filter, and colours that read on light and dark palettes.
#include "crawl/queue.h"
#include "testsupport.h"
#include "ui/colours.h"
#include "ui/queuemodel.h"

#include <QApplication>

namespace st = crawl::state;

// Each test fills a crawl::CrawlQueue, wraps it in a ui::QueueModel and reads back what a view
// would ask for. The model shows later changes to the queue only after flush(), so tests that
// alter a queue under a live model must call it before they check the result.
class TestQueueModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs the raw size and state of an entry with what the list should show. A failure
    // is carried by the size text: "Error 404" with state Yes must read "Failed", while "12 KB"
    // with the same state reads "Yes".
    void columnsAndRoles_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("sizeShown");
        QTest::addColumn<QString>("completedShown");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("tooltipHas");
        QTest::newRow("waiting: no size yet") << "0 Bytes" << st::No << "" << "No" << false << "";
        QTest::newRow("fetched") << "12 KB" << st::Yes << "12 KB" << "Yes" << false << "";
        QTest::newRow("not found") << "Error 404" << st::Yes << "Error 404" << "Failed" << true << "404 Not Found";
        QTest::newRow("certificate refused") << "Error TLS" << st::Yes << "Error TLS" << "Failed" << true
                                             << "certificate";
        QTest::newRow("no answer") << "Error Timeout" << st::Yes << "Error Timeout" << "Failed" << true
                                   << "The transfer failed: Timeout";
        QTest::newRow("skipped") << "" << st::Skipped << "" << "Skipped" << false << "";
    }
    // sizeShown and completedShown are not fetched here, because QTEST looks up the expected value
    // by column name itself.
    void columnsAndRoles()
    {
        QFETCH(QString, size);
        QFETCH(QString, state);
        QFETCH(bool, failed);
        QFETCH(QString, tooltipHas);
        crawl::CrawlQueue q;
        q.append({"example.com/docs/a/b/page.html", size, state, 1});
        ui::QueueModel m(&q, "Page");
        const QColor red(200, 0, 0);
        m.setErrorColour(red);
        QCOMPARE(m.columnCount(), 3);
        QCOMPARE(m.index(0, ui::QueueModel::UrlColumn).data().toString(), QStringLiteral("example.com/docs/a/b/page.html"));
        QTEST(m.index(0, ui::QueueModel::SizeColumn).data().toString(), "sizeShown");
        QTEST(m.index(0, ui::QueueModel::CompletedColumn).data().toString(), "completedShown");
        QCOMPARE(m.index(0, 0).data(ui::QueueModel::FailedRole).toBool(), failed);
        // StateRole gives the stored state, so the 404 row still answers Yes here although its
        // Completed column shows "Failed".
        QCOMPARE(m.index(0, 0).data(ui::QueueModel::StateRole).toString(), state);
        // The full URL is always in the tooltip; a failure adds its reason.
        const QString tip = m.index(0, 0).data(Qt::ToolTipRole).toString();
        QVERIFY(tip.startsWith(QStringLiteral("example.com/docs/a/b/page.html")));
        QVERIFY2(tip.contains(tooltipHas), qPrintable(tip));
        // Only failed rows are tested by this line: with failed false both sides are false
        // whatever the tooltip holds.
        QCOMPARE(m.index(0, 1).data(Qt::ToolTipRole).toString().contains(tooltipHas) && failed, failed);
        // A row with no foreground gives an invalid QColor, which differs from red, so the
        // comparison is false for entries that did not fail.
        QCOMPARE(m.index(0, 1).data(Qt::ForegroundRole).value<QColor>() == red, failed);
        QCOMPARE(m.index(0, 1).data(Qt::DecorationRole).isValid(), failed); // the warning sign
        QVERIFY(!m.index(0, 0).data(Qt::ForegroundRole).isValid());         // the URL keeps the text colour
    }

    void failuresOnlyFilterAndCount()
    {
        crawl::CrawlQueue q;
        q.append({"a", "1 KB", st::Yes, 1});
        q.append({"b", "Error 404", st::Yes, 1});
        q.append({"c", "", st::No, 1});
        q.append({"d", "Error 500", st::Yes, 1});
        ui::QueueModel m(&q, "Page");
        ui::QueueFilter f;
        f.setSourceModel(&m);
        QCOMPARE(m.failedCount(), 2);
        QCOMPARE(f.rowCount(), 4);
        f.setFailuresOnly(true);
        QCOMPARE(f.rowCount(), 2);
        // The failures are b and d, source rows 1 and 3, so filtered row 1 must map back to source
        // row 3.
        QCOMPARE(f.mapToSource(f.index(1, 0)).row(), 3);
        // An entry fetched again after its failure leaves the filtered list once shown.
        QSignalSpy shown(&m, &ui::QueueModel::shownChanged);
        q.setSize(1, "3 KB");
        m.flush();
        QVERIFY(shown.count() >= 1);
        QCOMPARE(m.failedCount(), 1);
        QCOMPARE(f.rowCount(), 1);
        // New failures appear once the model shows them.
        q.append({"e", "Error TLS", st::Yes, 1});
        // The queue already holds e, but the model has not been flushed, so the filter still sees
        // only d.
        QCOMPARE(f.rowCount(), 1);
        m.flush();
        QCOMPARE(f.rowCount(), 2);
        f.setFailuresOnly(false);
        // With the filter off, b counts again although it no longer failed: a, b, c, d and e make
        // five.
        QCOMPARE(f.rowCount(), 5);
    }

    void coloursReadOnLightAndDark_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("light grey") << QColor(0xf0, 0xf0, 0xf0);
        QTest::newRow("near black") << QColor(0x1e, 0x1f, 0x22);
        QTest::newRow("black") << QColor(Qt::black);
    }
    // Every colour must reach a ratio of 4.5 on every base. Black on the black base starts at a
    // ratio of 1, so readableOn() has to change the colour there and cannot just return its
    // argument.
    void coloursReadOnLightAndDark()
    {
        QFETCH(QColor, base);
        QPalette p;
        p.setColor(QPalette::Base, base);
        for (const QColor &c : {ui::errorColour(p), ui::successColour(p),
                                ui::readableOn(QColor(0xC0, 0, 0), base), ui::readableOn(Qt::black, base)})
            QVERIFY2(ui::contrastRatio(c, base) >= 4.5, qPrintable(c.name() + " on " + base.name()));
        // A colour that already reads stays as it is.
        QCOMPARE(ui::readableOn(QColor(0xC0, 0, 0), Qt::white), QColor(0xC0, 0, 0));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc must be included after the
// class for the test to link.
TB_TEST_MAIN(QApplication, TestQueueModel)
#include "test_queuemodel.moc"
