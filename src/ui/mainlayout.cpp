/*
 * Holds the design rectangles and derives a resized set from them by plain arithmetic on a copy,
 * with no widget touched. A pass works from the outside in: the outer frames first, then what sits
 * inside them, whose coordinates are relative to their frame. Positions and widths that a pass
 * leaves alone, such as the left edge of frame1, act as its constants, so repeating a pass at one
 * size changes nothing but panel1Width.
 */
#include "ui/mainlayout.h"

#include <cmath>
#include <cstdlib>

namespace ui {

// 2.5 gives 2 and 3.5 gives 4.
int roundHalfEven(double v)
{
    return static_cast<int>(std::nearbyint(v)); // the default rounding mode: ties to even
}

MainLayout designLayout()
{
    MainLayout l;
    l.frmWebsites = QRect(60, 60, 3075, 1155);
    l.frame2 = QRect(3180, 60, 3075, 1155);
    l.frame3 = QRect(6300, 60, 4935, 1155);
    l.cmdWebsite = QRect(2040, 240, 2715, 855);
    l.frame1 = QRect(60, 1260, 4035, 6675);
    l.lstSites = QRect(60, 300, 3855, 5400);
    l.progressBar1 = QRect(60, 5700, 3855, 615);
    l.statusBar1 = QRect(60, 6300, 3855, 255);
    l.panel1Width = l.progressBar1.width();
    l.frames = {QRect(4140, 1260, 6135, 2175), QRect(4140, 3480, 6135, 2175), QRect(4140, 5700, 6135, 2235)};
    l.lblSite = QRect(120, 240, 2175, 255);
    l.lists = {QRect(120, 540, 4035, 1020), QRect(120, 540, 4035, 1020), QRect(120, 600, 4095, 960)};
    l.view = {QRect(4200, 540, 855, 735), QRect(4200, 540, 855, 735), QRect(4260, 600, 855, 735)};
    l.skip = {QRect(5100, 540, 855, 735), QRect(5100, 540, 855, 735), QRect(5160, 600, 855, 735)};
    l.checks = {QRect(), QRect(180, 300, 2175, 195), QRect(120, 300, 2175, 195)};
    l.dl = {QRect(120, 1560, 5955, 495), QRect(120, 1560, 5955, 495), QRect(120, 1560, 5955, 495)};
    return l;
}

namespace {
void setWidth(QRect &r, int w)
{
    r.setWidth(std::max(0, w));
}
void setHeight(QRect &r, int h)
{
    r.setHeight(std::max(0, h));
}
void setLeft(QRect &r, int x)
{
    // moveLeft keeps the width; QRect::setLeft would hold the right edge and resize instead.
    r.moveLeft(x);
}
void setTop(QRect &r, int y)
{
    r.moveTop(y);
}
} // namespace

MainLayout layoutMainWindow(const MainLayout &current, int w, int h)
{
    MainLayout l = current;
    QRect &frame1 = l.frame1;
    QRect &pages = l.frames[0];

    const int third = roundHalfEven(w / 3.0);
    const int twoThirds = third * 2;
    // At h = 9000 and a top of 1260: 7740 / 3 - 400 = 2180, so three rows end 1200 above h.
    const int rowHeight = roundHalfEven((h - pages.top()) / 3.0 - 400);

    setWidth(frame1, third - frame1.left());
    setLeft(pages, 2 * frame1.left() + frame1.width());
    setWidth(pages, twoThirds - 3 * frame1.left());
    for (int c = 1; c < 3; ++c) {
        setLeft(l.frames[c], pages.left());
        setWidth(l.frames[c], pages.width());
    }
    for (QRect &f : l.frames)
        setHeight(f, rowHeight);
    setHeight(frame1, 3 * rowHeight);
    // Needs the new heights, since each row starts where the one above ends.
    setTop(l.frames[1], pages.top() + pages.height());
    setTop(l.frames[2], l.frames[1].top() + l.frames[1].height());

    setTop(l.statusBar1, frame1.height() - 375);
    setWidth(l.statusBar1, frame1.width() - 2 * l.statusBar1.left());
    // Panel 1 therefore lags one pass behind the bar.
    l.panel1Width = l.progressBar1.width(); // before the bar takes its new width
    setTop(l.progressBar1, l.statusBar1.top() - 600);
    setWidth(l.progressBar1, l.statusBar1.width());
    setWidth(l.lstSites, l.progressBar1.width());
    setHeight(l.lstSites, l.progressBar1.top() - 2 * l.lstSites.top());

    setWidth(l.frame3, w - l.frame3.left() - 150);
    setWidth(l.cmdWebsite, l.frame3.width() - l.cmdWebsite.left() - 150);

    // Every channel measures against the pages list and DL(0), as designed.
    for (int c = 0; c < 3; ++c) {
        setWidth(l.dl[c], std::abs(pages.width() - 2 * l.dl[0].left()));
        setWidth(l.lists[c], l.dl[c].width() - l.view[c].width() - l.skip[c].width() - 75);
        setHeight(l.lists[c], l.frames[c].height() - 2 * l.lists[0].top() - 200);
        // Uses the width list 0 got in the first round, so the buttons of all channels line up;
        // channel 0 must come first.
        setLeft(l.view[c], l.lists[0].left() + l.lists[0].width() + 50);
        setLeft(l.skip[c], l.view[c].left() + l.skip[c].width() + 50);
        setTop(l.dl[c], l.lists[c].top() + l.lists[c].height() + 60);
    }
    return l;
}

} // namespace ui
