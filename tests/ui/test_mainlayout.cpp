/*
 * Checks the arithmetic that places the main window's parts for a given window size. Each test
 * hands the design layout and a size to the layout function and compares the rectangles that come
 * back, so no window is needed. A returned layout can be fed in again as the start of the next
 * pass.
 */
#include "ui/mainlayout.h"
#include "testsupport.h"

using ui::MainLayout;

class TestMainLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding halves
    // up would give 3 and 4.
    void roundsHalvesToEven()
    {
        QCOMPARE(ui::roundHalfEven(2.5), 2);
        QCOMPARE(ui::roundHalfEven(3.5), 4);
        QCOMPARE(ui::roundHalfEven(-2.5), -2);
        QCOMPARE(ui::roundHalfEven(4000.4), 4000);
    }

    void describedExample()
    {
        const MainLayout l = ui::layoutMainWindow(ui::designLayout(), 12000, 9000);
        // The frames on the right start 120 after this one, at 3940 + 120 = 4060, and end 120
        // before the window's edge: 12000 - 4060 - 120 = 7820.
        QCOMPARE(l.frame1.width(), 3940);
        QCOMPARE(l.frames[0].left(), 4060);
        QCOMPARE(l.frames[0].width(), 7820);
        // rowHeight = round((9000 - 1260) / 3 - 400) = 2180
        for (const QRect &f : l.frames) {
            QCOMPARE(f.height(), 2180);
            QCOMPARE(f.left(), 4060);
            QCOMPARE(f.width(), 7820);
        }
        QCOMPARE(l.frames[1].top(), 1260 + 2180);
        QCOMPARE(l.frames[2].top(), 1260 + 2 * 2180);
        // The left frame is as tall as the three stacked rows together: 3 * 2180 = 6540.
        QCOMPARE(l.frame1.height(), 6540);
        QCOMPARE(l.statusBar1.top(), 6540 - 375);
        QCOMPARE(l.statusBar1.width(), 3940 - 120);
        QCOMPARE(l.panel1Width, 3855); // the bar's width before this pass
        QCOMPARE(l.progressBar1.top(), 6165 - 600);
        QCOMPARE(l.progressBar1.width(), 3820);
        QCOMPARE(l.lstSites.width(), 3820);
        QCOMPARE(l.lstSites.height(), 5565 - 600);
        QCOMPARE(l.frame3.width(), 12000 - 6300 - 150);
        QCOMPARE(l.cmdWebsite.width(), 5550 - 2040 - 150);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(l.dl[c].width(), 7820 - 240);
            QCOMPARE(l.lists[c].width(), 7580 - 855 - 855 - 75);
            QCOMPARE(l.lists[c].height(), 2180 - 1080 - 200);
            // The list is 7580 - 855 - 855 - 75 = 5795 wide, so View starts at 120 + 5795 + 50 =
            // 5965, and Skip follows one button width and a gap of 50 later, at 6870.
            QCOMPARE(l.view[c].left(), 120 + 5795 + 50);
            QCOMPARE(l.skip[c].left(), 5965 + 855 + 50);
            QCOMPARE(l.dl[c].top(), l.lists[c].top() + 900 + 60);
        }
        QCOMPARE(l.dl[2].top(), 600 + 900 + 60); // the others list sits 60 lower
        // A second pass at the same size moves nothing but panel 1 (now the new bar width).
        const MainLayout again = ui::layoutMainWindow(l, 12000, 9000);
        QCOMPARE(again.frames[2], l.frames[2]);
        QCOMPARE(again.panel1Width, 3820);
    }

    // At 600 by 900 the plain formulas go below zero: frame3 would be 600 - 6300 - 150 = -5850
    // wide and a row (900 - 1260) / 3 - 400 = -520 high. The layout has to limit such results.
    void tinyWindowGivesNoNegativeSizes()
    {
        const MainLayout l = ui::layoutMainWindow(ui::designLayout(), 600, 900);
        for (const QRect &r : {l.frame1, l.lstSites, l.progressBar1, l.statusBar1, l.frame3, l.cmdWebsite,
                               l.frames[0], l.lists[0], l.lists[2], l.dl[1]}) {
            QVERIFY(r.width() >= 0);
            QVERIFY(r.height() >= 0);
        }
    }
};

TB_TEST_MAIN(QCoreApplication, TestMainLayout)
#include "test_mainlayout.moc"
