// The marker search the page passes walk their texts with: it finds what a byte-by-byte
// look finds, however far each step jumps and wherever the markers stand.
#include "pages/nextbyte.h"
#include "testsupport.h"

#include <QTest>

class TestNextByte : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsWhatAByteByByteLookFinds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no markers") << QByteArray("plain text without any");
        QTest::newRow("markers only") << QByteArray("\r\n<\r\r\n\n<<");
        QTest::newRow("first and last byte") << QByteArray("<a b c d\n");
        QTest::newRow("mixed line ends") << QByteArray("a\rb\nc\r\nd<e\n\rf<<g\r");
        QTest::newRow("a marker past a long run")
            << QByteArray(300, 'x') + '<' + QByteArray(700, 'y') + "\r\n";
    }
    void findsWhatAByteByByteLookFinds()
    {
        QFETCH(QByteArray, text);
        const std::array<char, 3> markers{'\r', '\n', '<'};
        const auto naive = [&](qsizetype from) {
            for (qsizetype i = from; i < text.size(); ++i) {
                if (text[i] == '\r' || text[i] == '\n' || text[i] == '<')
                    return i;
            }
            return text.size();
        };
        // Steps of every length, so remembered positions are both reused and passed over.
        for (qsizetype step = 1; step <= 7; ++step) {
            pages::NextByte<3> next(text.constData(), text.size(), markers);
            for (qsizetype from = 0; from <= text.size() + 1; from += step)
                QCOMPARE(next.from(from), naive(from));
        }
        // Walking from hit to hit, as the passes do, visits every marker once.
        pages::NextByte<3> next(text.constData(), text.size(), markers);
        qsizetype hits = 0;
        for (qsizetype i = next.from(0); i < text.size(); i = next.from(i + 1)) {
            QCOMPARE(i, naive(i));
            ++hits;
        }
        QCOMPARE(hits, text.count('\r') + text.count('\n') + text.count('<'));
    }
};

TB_TEST_MAIN(QCoreApplication, TestNextByte)
#include "test_nextbyte.moc"
