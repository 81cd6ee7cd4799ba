// The validators Update sends back (ETag, Last-Modified per entry): their stored form, a
// copy saved before they were kept, and values that must never reach a request header.
#include "crawl/resume.h"
#include "crawl/validators.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>

using crawl::ValidatorStore;
using crawl::Validators;

class TestValidators : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripThroughTheFile()
    {
        QTemporaryDir dir;
        ValidatorStore store;
        store.set(crawl::ChannelPages, "127.0.0.1:8080/index.htm",
                  {"\"65f-1a2b\"", "Tue, 15 Dec 2026 10:00:00 GMT"});
        store.set(crawl::ChannelImages, "127.0.0.1:8080/img/a b|c.png", {"W/\"x\"", {}});
        store.set(crawl::ChannelOthers, "127.0.0.1:8080/f.zip", {{}, "Mon, 14 Dec 2026 09:00:00 GMT"});
        // The same URL on another channel is another entry.
        store.set(crawl::ChannelOthers, "127.0.0.1:8080/index.htm", {"\"other\"", {}});
        QVERIFY(store.isDirty());
        QVERIFY(store.save(dir.path()));
        QVERIFY(!store.isDirty());

        ValidatorStore loaded;
        loaded.load(dir.path());
        QCOMPARE(loaded.count(), 4);
        const Validators page = loaded.get(crawl::ChannelPages, "127.0.0.1:8080/index.htm");
        QCOMPARE(page.etag, QByteArray("\"65f-1a2b\""));
        QCOMPARE(page.lastModified, QByteArray("Tue, 15 Dec 2026 10:00:00 GMT"));
        QCOMPARE(loaded.get(crawl::ChannelImages, "127.0.0.1:8080/img/a b|c.png").etag, QByteArray("W/\"x\""));
        QCOMPARE(loaded.get(crawl::ChannelOthers, "127.0.0.1:8080/f.zip").lastModified,
                 QByteArray("Mon, 14 Dec 2026 09:00:00 GMT"));
        QCOMPARE(loaded.get(crawl::ChannelOthers, "127.0.0.1:8080/index.htm").etag, QByteArray("\"other\""));
        QCOMPARE(loaded.text(), store.text());
    }

    // The type each file came with is kept beside its validators, for the served copy; the
    // lines of the validators stay as they were, so a reader that knows only those still
    // loads them (a line starting with "t" is no entry kind for it and is passed over).
    void contentTypesKeptBesideTheValidators()
    {
        QTemporaryDir dir;
        ValidatorStore store;
        store.set(crawl::ChannelPages, "h/a.htm", {"\"e1\"", {}, "text/html; charset=iso-8859-1"});
        store.set(crawl::ChannelOthers, "h/feed", {{}, {}, "application/json"});
        store.set(crawl::ChannelImages, "h/i.png", {"\"e2\"", {}, {}});
        store.set(crawl::ChannelPages, "h/b.htm", {{}, {}, "text/html; charset=iso-8859-1"});
        QCOMPARE(store.count(), 4); // a type alone keeps its entry
        const QByteArray text = store.text();
        QVERIFY2(text.contains("\n1\t\"e1\"\t\th/a.htm\n"), text.constData());
        QVERIFY2(text.contains("\nt1\ttext/html; charset=iso-8859-1\th/a.htm\n"), text.constData());
        QVERIFY2(text.contains("\nt3\tapplication/json\th/feed\n"), text.constData());
        QVERIFY2(!text.contains("\t\t\th/feed"), text.constData()); // no empty validators line
        QVERIFY2(text.contains("\n2\t\"e2\"\t\th/i.png\n"), text.constData());
        QVERIFY(store.save(dir.path()));

        ValidatorStore loaded;
        loaded.load(dir.path());
        QCOMPARE(loaded.count(), 4);
        const Validators page = loaded.get(crawl::ChannelPages, "h/a.htm");
        QCOMPARE(page.etag, QByteArray("\"e1\""));
        QCOMPARE(page.contentType, QByteArray("text/html; charset=iso-8859-1"));
        QCOMPARE(loaded.get(crawl::ChannelOthers, "h/feed").contentType, QByteArray("application/json"));
        QVERIFY(loaded.get(crawl::ChannelOthers, "h/feed").etag.isEmpty());
        QVERIFY(loaded.get(crawl::ChannelImages, "h/i.png").contentType.isEmpty());
        // Entries share one text per type.
        QCOMPARE(loaded.get(crawl::ChannelPages, "h/b.htm").contentType.constData(), page.contentType.constData());
        QCOMPARE(loaded.text(), text);

        int visited = 0;
        loaded.forEach([&](int channel, const QString &url, const Validators &v) {
            ++visited;
            QCOMPARE(loaded.get(channel, url).contentType, v.contentType);
            QCOMPARE(loaded.get(channel, url).etag, v.etag);
        });
        QCOMPARE(visited, 4);

        // A changed type is a change to save; an unsafe one is not kept.
        QVERIFY(!loaded.isDirty());
        loaded.set(crawl::ChannelOthers, "h/feed", {{}, {}, "application/xml"});
        QVERIFY(loaded.isDirty());
        loaded.set(crawl::ChannelOthers, "h/feed", {{}, {}, "text/html\r\nX-Injected: 1"});
        QCOMPARE(loaded.count(), 3);
        QCOMPARE(loaded.setText("tollbrook-validators 1\nt1\ttext/html\r\nX: 1\th/x.htm\nt9\ttext/html\th/y.htm\n"
                                "t1\ttext/html\n"),
                 4);
        QCOMPARE(loaded.count(), 0);
    }

    void copyWithoutTheFileLoadsEmpty()
    {
        // A copy saved before validators were kept: every entry is asked for in full.
        QTemporaryDir dir;
        ValidatorStore store;
        store.set(crawl::ChannelPages, "h/a.htm", {"\"stale\"", {}});
        store.load(dir.path());
        QCOMPARE(store.count(), 0);
        QVERIFY(store.get(crawl::ChannelPages, "h/a.htm").isEmpty());
        QVERIFY(!QFile::exists(ValidatorStore::filePath(dir.path())));
    }

    void unsafeValuesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("CR LF starts a header line") << QByteArray("\"a\"\r\nX-Injected: 1");
        QTest::newRow("lone LF") << QByteArray("\"a\"\nX: 1");
        QTest::newRow("lone CR") << QByteArray("\"a\"\rX: 1");
        QTest::newRow("NUL") << QByteArray("\"a\0b\"", 5);
        QTest::newRow("over the bound") << QByteArray(crawl::maxValidatorBytes + 1, 'a');
    }

    void unsafeValuesAreRefused()
    {
        QFETCH(QByteArray, value);
        QVERIFY(!crawl::isSafeValidator(value));
        // Received from a server: not kept.
        ValidatorStore store;
        store.set(crawl::ChannelPages, "h/a.htm", {value, "Tue, 15 Dec 2026 10:00:00 GMT"});
        QCOMPARE(store.get(crawl::ChannelPages, "h/a.htm").etag, QByteArray());
        QCOMPARE(store.get(crawl::ChannelPages, "h/a.htm").lastModified,
                 QByteArray("Tue, 15 Dec 2026 10:00:00 GMT"));
        // Found in a stored file (edited, damaged): the line is refused, the good one kept.
        const QByteArray text = "tollbrook-validators 1\n1\t" + value + "\t\th/bad.htm\n"
                                "1\t\"good\"\t\th/good.htm\n";
        QVERIFY(store.setText(text) >= 1);
        QVERIFY(store.get(crawl::ChannelPages, "h/bad.htm").isEmpty());
        QCOMPARE(store.get(crawl::ChannelPages, "h/good.htm").etag, QByteArray("\"good\""));
        QVERIFY(crawl::isSafeValidator("W/\"65f-1a2b\""));
        QVERIFY(crawl::isSafeValidator(QByteArray(crawl::maxValidatorBytes, 'a')));
    }

    void rowsAskedForAgainAreSavedAsTheCopyTheyHave()
    {
        // An Update killed half way: rows still waiting for their answer are recorded with
        // the copy they had, not as waiting (which would fetch them anew without validators).
        crawl::CrawlLists lists;
        crawl::Queues queues{&lists.list(0), &lists.list(1), &lists.list(2)};
        crawl::Queues &store = queues;
        store[0]->append({"h/a.htm", "2.00 KB", crawl::state::No, 0});
        store[0]->append({"h/new.htm", "", crawl::state::No, 0});
        store[1]->append({"h/i.png", "1.00 KB", crawl::state::No, 1});
        crawl::KeptRows kept;
        kept[0].insert("h/a.htm", "2.00 KB");
        kept[1].insert("h/i.png", "1.00 KB");
        const QByteArray text = crawl::resumeDataText(queues, {}, &kept);
        QVERIFY2(text.contains("1|h/a.htm|2.00 KB|Yes|"), text.constData());
        QVERIFY2(text.contains("1|h/new.htm||No|"), text.constData());
        QVERIFY2(text.contains("2|h/i.png|1.00 KB|Yes|"), text.constData());
    }
};

TB_TEST_MAIN(QCoreApplication, TestValidators)
#include "test_validators.moc"
