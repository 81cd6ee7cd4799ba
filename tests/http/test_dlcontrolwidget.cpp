// The progress strip shows what its transfer engine reports.
#include "http/downloadcontrol.h"
#include "scriptedserver.h"
#include "testsupport.h"
#include "ui/dlcontrolwidget.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

class TestDlControlWidget : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void childrenAndInitialTexts()
    {
        http::DownloadControl control;
        LumDLControl widget(&control);
        QVERIFY(widget.findChild<QProgressBar *>(QStringLiteral("pb1")));
        QVERIFY(widget.findChild<QStatusBar *>(QStringLiteral("sb1")));
        QCOMPARE(widget.panelText(1), QStringLiteral("File"));
        QCOMPARE(widget.panelText(2), QStringLiteral("Action"));
        QCOMPARE(widget.panelText(3), QStringLiteral("Downloaded"));
        QCOMPARE(widget.progressBar()->minimum(), 0);
        QCOMPARE(widget.progressBar()->maximum(), 100);

        widget.resize(400, 60);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const QStatusBar *strip = widget.statusStrip();
        QCOMPARE(strip->geometry().bottom(), widget.height() - 1);
        QCOMPARE(widget.progressBar()->geometry(), QRect(0, 0, 400, 60 - strip->height()));
    }

    void panelsFollowATransfer()
    {
        ScriptedServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345", "<pause>",
                                "67890", "<close>"}});
        http::DownloadControl control;
        LumDLControl widget(&control);
        widget.resize(500, 60);
        widget.show();
        QSignalSpy ended(&control, &http::DownloadControl::transferEnded);
        control.downloadFile(QStringLiteral("http://%1/a dir/p.htm").arg(server.authority()),
                             m_dir.filePath(QStringLiteral("p.htm")), 0);
        // The escaped path, as it went on the request line.
        QTRY_COMPARE(widget.panelText(1), server.authority() + QStringLiteral("/a%20dir/p.htm"));
        QTRY_COMPARE(widget.panelText(3), QStringLiteral("/a dir/p.htm (5 Bytes of 10 Bytes)"));
        QCOMPARE(widget.panelText(2), QStringLiteral("Downloading"));
        QCOMPARE(widget.progressBar()->value(), 50);
        QTRY_COMPARE(ended.size(), 1);
        QTRY_COMPARE(widget.panelText(2), QStringLiteral("Finished"));
        QCOMPARE(widget.panelText(3), QStringLiteral("100%"));
        QCOMPARE(widget.progressBar()->value(), 100);

        // Reset leaves the display alone; stop shows it.
        control.closeState();
        control.Reset();
        QTest::qWait(80);
        QCOMPARE(widget.panelText(2), QStringLiteral("Finished"));
        QCOMPARE(widget.progressBar()->value(), 100);
        control.stopDownload();
        QTRY_COMPARE(widget.panelText(2), QStringLiteral("Stopped"));
        QCOMPARE(widget.progressBar()->value(), 0);
    }

    void burstsOfReportsAreShownAtMostEvery50ms()
    {
        // A crawl reports several times per file: the first report shows at once, a burst
        // after it only with its last report, once the 50 ms have passed.
        http::DownloadControl control;
        LumDLControl widget(&control);
        QTest::qWait(80);
        QElapsedTimer clock;
        clock.start();
        Q_EMIT control.displayChanged(10, QStringLiteral("f0"), QStringLiteral("Downloading"),
                                      QStringLiteral("0"));
        QCOMPARE(widget.panelText(1), QStringLiteral("f0"));
        for (int i = 1; i <= 50; ++i)
            Q_EMIT control.displayChanged(10 + i, QStringLiteral("f%1").arg(i),
                                          QStringLiteral("Downloading"), QString::number(i));
        if (clock.elapsed() < 40)
            QCOMPARE(widget.panelText(1), QStringLiteral("f0"));
        QTRY_COMPARE(widget.panelText(1), QStringLiteral("f50"));
        QCOMPARE(widget.panelText(3), QStringLiteral("50"));
        QCOMPARE(widget.progressBar()->value(), 60);
    }

    void laterControlShowsItsState()
    {
        http::DownloadControl control;
        control.stopDownload();
        LumDLControl widget;
        widget.setControl(&control);
        QCOMPARE(widget.panelText(2), QStringLiteral("Stopped"));
    }
};

TB_TEST_MAIN(QApplication, TestDlControlWidget)
#include "test_dlcontrolwidget.moc"
