#pragma once
// The main window's geometry in twips (1440 per inch): the design-time places of its
// controls and the pass that fits them to a new window size. Pure functions, so the
// arithmetic is checked exactly without a screen.
#include <QRect>
#include <array>

namespace ui {

struct MainLayout {
    QRect frmWebsites, frame2, frame3, cmdWebsite;
    QRect frame1, lstSites, progressBar1, statusBar1;
    int panel1Width = 0; // panel 1 of StatusBar1
    std::array<QRect, 3> frames; // frmWebpages, frmImages, frmMisc
    QRect lblSite;
    std::array<QRect, 3> lists;  // lstWebpages, lstImages, lstOthers
    std::array<QRect, 3> view;   // cmdOpenSite(0..2)
    std::array<QRect, 3> skip;   // cmdSkipSite(0..2)
    std::array<QRect, 3> checks; // chkDownload(0..1) in frames 1 and 2; frame 0 has none
    std::array<QRect, 3> dl;     // DL(0..2)
};

// The places as designed (before the first pass; panel 1 as wide as ProgressBar1).
MainLayout designLayout();

// Rounds to the nearest integer, halves to the even neighbour.
int roundHalfEven(double v);

// One layout pass for an outer window size of w × h twips, starting from the current
// places. Sizes that would come out negative (a very small window) are 0.
MainLayout layoutMainWindow(const MainLayout &current, int w, int h);

} // namespace ui
