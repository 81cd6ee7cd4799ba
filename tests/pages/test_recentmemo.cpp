// The memo behind link resolution, page forms and local targets: answers come back without
// recomputing, memory stays bounded, answers still asked for survive, and a changed outside
// value forgets everything.
#include "pages/recentmemo.h"
#include "testsupport.h"

#include <QTest>

class TestRecentMemo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void remembersBoundedAndKeepsWhatIsAskedFor()
    {
        pages::RecentMemo<int, int> memo(4);
        int computed = 0;
        const auto square = [&](const int &k) {
            ++computed;
            return k * k;
        };
        QCOMPARE(memo.get(3, square), 9);
        QCOMPARE(memo.get(3, square), 9);
        QCOMPARE(computed, 1);

        // 1 is asked for again and again while 100 other keys pass through.
        for (int k = 10; k < 110; ++k) {
            memo.get(k, square);
            QCOMPARE(memo.get(1, square), 1);
        }
        const int afterRun = computed;
        QCOMPARE(afterRun, 1 + 1 + 100); // 3, then 1 once, then each passing key once
        QCOMPARE(memo.get(1, square), 1);
        QCOMPARE(computed, afterRun);
        // Early keys are gone: asked again, they are computed again.
        QCOMPARE(memo.get(10, square), 100);
        QCOMPARE(computed, afterRun + 1);
    }

    void changedContextForgetsEverything()
    {
        pages::RecentMemo<QString, QString> memo(8);
        QString base = QStringLiteral("/a");
        const auto join = [&](const QString &k) { return base + QLatin1Char('/') + k; };
        memo.dependOn(base);
        QCOMPARE(memo.get(QStringLiteral("x"), join), QStringLiteral("/a/x"));
        base = QStringLiteral("/b");
        memo.dependOn(base);
        QCOMPARE(memo.get(QStringLiteral("x"), join), QStringLiteral("/b/x"));
        memo.dependOn(base); // the same value keeps what is there
        base = QStringLiteral("/c");
        QCOMPARE(memo.get(QStringLiteral("x"), join), QStringLiteral("/b/x"));
    }

    // A crawl's end empties the thread's memos; a memo gone before that is not touched.
    void forgettingEmptiesTheThreadsMemos()
    {
        pages::RecentMemo<int, int> kept(8);
        int computed = 0;
        const auto twice = [&](const int &k) {
            ++computed;
            return 2 * k;
        };
        {
            pages::RecentMemo<int, int> gone(8);
            gone.get(1, twice);
        }
        kept.get(5, twice);
        kept.get(5, twice);
        QCOMPARE(computed, 2);
        pages::forgetRecentAnswers();
        QCOMPARE(kept.get(5, twice), 10);
        QCOMPARE(computed, 3);
    }
};

TB_TEST_MAIN(QCoreApplication, TestRecentMemo)
#include "test_recentmemo.moc"
