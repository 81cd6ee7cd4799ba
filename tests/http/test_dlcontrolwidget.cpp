// The progress strip shows what its transfer engine reports.
#include "http/channeltransfers.h"
#include "http/downloadcontrol.h"
#include "scriptedserver.h"
#include "testsupport.h"
#include "ui/dlcontrolwidget.h"

#include <QElapsedTimer>
#include <QLabel>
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

    // Several transfers on one channel: the panels follow one that runs, never one that
    // ended while others go on; a channel whose work is done says how its last transfer
    // ended when the crawl's end stops the channel, not "Stopped".
    void channelPanelsSayWhatRuns()
    {
        ScriptedServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", "<drip:100>"},
                               {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345", "<close>"}});
        http::ChannelTransfers channel;
        channel.setCount(2);
        connect(&channel, &http::ChannelTransfers::transferEnded, this,
                [&channel](int slot, const QByteArray &) { channel.at(slot)->closeState(); });
        LumDLControl widget;
        widget.setTransfers(&channel);
        channel.at(0)->downloadFile(QStringLiteral("http://%1/slow.bin").arg(server.authority()),
                                    m_dir.filePath(QStringLiteral("slow.bin")), 1);
        QTRY_COMPARE(server.requests().size(), 1); // the slow one has the first connection
        channel.at(1)->downloadFile(QStringLiteral("http://%1/fast.bin").arg(server.authority()),
                                    m_dir.filePath(QStringLiteral("fast.bin")), 1);
        QTRY_COMPARE(channel.inFlight(), 1); // the fast one ended
        QTRY_VERIFY2(widget.panelText(1).endsWith("/slow.bin"), qPrintable(widget.panelText(1)));
        QCOMPARE(widget.panelText(2), QStringLiteral("Downloading"));
        QCOMPARE(widget.panelText(4), QStringLiteral("1 in flight"));
        channel.stopDownload(); // Stop while it runs: it says so
        QTRY_COMPARE(widget.panelText(2), QStringLiteral("Stopped"));
        QCOMPARE(widget.panelText(4), QString());

        http::ChannelTransfers done;
        LumDLControl doneWidget;
        doneWidget.setTransfers(&done);
        connect(&done, &http::ChannelTransfers::transferEnded, this,
                [&done](int slot, const QByteArray &) { done.at(slot)->closeState(); });
        server.setScripts({{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345", "<close>"}});
        done.at(0)->downloadFile(QStringLiteral("http://%1/last.bin").arg(server.authority()),
                                 m_dir.filePath(QStringLiteral("last.bin")), 1);
        QTRY_COMPARE(doneWidget.panelText(2), QStringLiteral("Finished"));
        QTRY_COMPARE(done.inFlight(), 0);
        done.stopDownload(); // the crawl ended: nothing ran, nothing was stopped
        QTest::qWait(80);
        QCOMPARE(doneWidget.panelText(2), QStringLiteral("Finished"));
        QCOMPARE(doneWidget.panelText(3), QStringLiteral("100%"));
    }

    // A path longer than the strip gives way in its middle: the host and the file's name
    // stay in sight, no panel reaches past the strip, and the tooltip holds the whole path.
    void longPathsGiveWayInTheMiddle()
    {
        http::DownloadControl control;
        LumDLControl widget(&control);
        widget.resize(420, 60);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const QString file = QStringLiteral("docs.python.example/3.11/library/") + QString(60, QLatin1Char('x'))
                             + QStringLiteral("/concurrent.futures.html");
        Q_EMIT control.displayChanged(40, file, QStringLiteral("Downloading"),
                                      QStringLiteral("/3.11/library/concurrent.futures.html (3 KB of 9 KB)"));
        QCOMPARE(widget.panelText(1), file); // the text stays whole
        auto *panel = widget.findChild<QLabel *>(QStringLiteral("panel1"));
        QVERIFY(panel);
        widget.grab(); // painted: the panel knows what it cut
        QCOMPARE(panel->toolTip(), file);
        const QString shown = panel->fontMetrics().elidedText(file, Qt::ElideMiddle, panel->contentsRect().width());
        QVERIFY2(shown.startsWith(QStringLiteral("docs.")) && shown.endsWith(QStringLiteral(".html")),
                 qPrintable(shown));
        for (const char *name : {"panel1", "panel2", "panel3"}) {
            const QWidget *p = widget.findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(p->geometry().right() < widget.statusStrip()->width(), name);
            QVERIFY2(p->width() >= 40, name);
        }
        // A path that fits is shown as it is, with no tooltip.
        Q_EMIT control.displayChanged(50, QStringLiteral("a.example/x.html"), QStringLiteral("Downloading"),
                                      QStringLiteral("/x.html"));
        QTRY_COMPARE(widget.panelText(1), QStringLiteral("a.example/x.html"));
        widget.grab();
        QCOMPARE(panel->toolTip(), QString());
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
