// The copy check's path table: every path finds its own value, also when paths share a
// hash (forced here), and a path never kept is not found.
#include "crawl/engine/pathtable.h"

#include <QtTest>

class TestPathTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsEachPathsOwnValue_data()
    {
        QTest::addColumn<bool>("collide");
        QTest::newRow("own hashes") << false;
        QTest::newRow("every path one hash") << true;
    }

    void findsEachPathsOwnValue()
    {
        QFETCH(bool, collide);
        engine::PathTable<int> table(collide ? engine::PathTable<int>::HashFunction(
                                                   [](QByteArrayView) { return quint64(7); })
                                             : engine::PathTable<int>::HashFunction());
        // Near neighbours: a prefix, a trailing slash, case, and text beyond Latin-1.
        const QStringList paths = {QStringLiteral("about.htm"), QStringLiteral("about.htm/"),
                                   QStringLiteral("About.htm"), QStringLiteral("about"),
                                   QStringLiteral("img/caf\u00e9 \u5199\u771f.png"),
                                   QStringLiteral("/outside/the/copy.htm"), QString()};
        for (int i = 0; i < paths.size(); ++i)
            table.insert(paths[i], i * 10);
        QCOMPARE(table.size(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            const int *value = table.find(paths[i]);
            QVERIFY2(value, qPrintable(paths[i]));
            QCOMPARE(*value, i * 10);
        }
        for (const QString &absent : {QStringLiteral("about.ht"), QStringLiteral("img/cafe \u5199\u771f.png"),
                                      QStringLiteral("outside/the/copy.htm")})
            QVERIFY2(!table.contains(absent), qPrintable(absent));

        // Keeping a path again replaces its value and adds nothing.
        table.insert(QStringLiteral("About.htm"), -1);
        table.insert(QStringLiteral("about.htm"), -2);
        QCOMPARE(table.size(), paths.size());
        QCOMPARE(*table.find(QStringLiteral("About.htm")), -1);
        QCOMPARE(*table.find(QStringLiteral("about.htm")), -2);
        QCOMPARE(*table.find(QStringLiteral("about")), 30);
    }
};

QTEST_GUILESS_MAIN(TestPathTable)
#include "test_pathtable.moc"
