// Byte counts as the size column and the progress strip show them.
#include "http/formatsize.h"
#include "testsupport.h"

#include <QLocale>

// Checks the text made from a byte count at the edges of each unit and in two locales. Every row
// holds one count with its English and German form, and the test formats the count twice,
// switching the default locale in between. The formatter takes no locale argument, so the default
// locale is the state these checks depend on.
class TestFormatSize : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every data row, even a failed one, so the German default doesn't
    // leak into the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void bands_data()
    {
        QTest::addColumn<double>("n");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("zero") << 0.0 << "0 Bytes"
                              << "0 Bytes";
        QTest::newRow("top of bytes") << 1023.0 << "1023 Bytes"
                                      << "1023 Bytes";
        QTest::newRow("one KB") << 1024.0 << "1 KB"
                                << "1 KB";
        // 1536 / 1024 is exactly 1.5 and rounds to 2, while 1535 in the next row is about 1.499
        // and rounds to 1.
        QTest::newRow("half rounds up") << 1536.0 << "2 KB"
                                        << "2 KB";
        QTest::newRow("just under half") << 1535.0 << "1 KB"
                                         << "1 KB";
        // The unit is chosen from the raw count before rounding: 1048575 / 1024 is about 1023.999,
        // which shows as 1024 KB and not 1.0 MB.
        QTest::newRow("top of KB stays KB") << 1048575.0 << "1024 KB"
                                            << "1024 KB";
        QTest::newRow("one MB") << 1048576.0 << "1.0 MB"
                                << "1,0 MB";
        QTest::newRow("MB one decimal") << 1572864.0 << "1.5 MB"
                                        << "1,5 MB";
        // 2.25 is exact in binary, so this is a true tie: it must give 2.3, where rounding to even
        // would give 2.2.
        QTest::newRow("MB half away from zero") << 1048576.0 * 2.25 << "2.3 MB"
                                                << "2,3 MB";
        QTest::newRow("top of MB stays MB") << 1073741823.0 << "1024.0 MB"
                                            << "1024,0 MB";
        QTest::newRow("one GB") << 1073741824.0 << "1.0 GB"
                                << "1,0 GB";
        QTest::newRow("many GB, no grouping") << 1073741824.0 * 5000 << "5000.0 GB"
                                              << "5000,0 GB";
        QTest::newRow("negative") << -1.0 << ""
                                  << "";
        // Bands end at whole counts, so a fraction between 1023 and 1024 belongs to none and gives
        // an empty text.
        QTest::newRow("between bytes and KB") << 1023.5 << ""
                                              << "";
        QTest::newRow("between KB and MB") << 1048575.5 << ""
                                           << "";
        QTest::newRow("not a number") << qQNaN() << ""
                                      << "";
    }

    void bands()
    {
        QFETCH(double, n);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(http::formatSize(n), english);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(http::formatSize(n), german);
    }
};

TB_TEST_MAIN(QCoreApplication, TestFormatSize)
#include "test_formatsize.moc"
