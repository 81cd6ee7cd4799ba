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
};

TB_TEST_MAIN(QCoreApplication, TestRecentMemo)
#include "test_recentmemo.moc"
