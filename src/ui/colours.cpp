/*
 * Computes contrast from relative luminance and walks a colour's lightness in steps until it can
 * be read on a given background.
 */
#include "ui/colours.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &wanted, const QColor &background, double minimum)
{
    // Near 0.18 black and white contrast about equally (0.23 / 0.05 = 4.6, 1.05 / 0.23 = 4.57), so
    // either direction can reach 4.5.
    const bool darkBackground = luminance(background) < 0.18;
    QColor c = wanted.toHsl();
    for (int step = 0; step < 40 && contrastRatio(c, background) < minimum; ++step) {
        const int l = c.lightness();
        // Forty steps of 8 cover 320, more than the 0 to 255 range; the clamp makes the last step
        // shorter.
        const int next = darkBackground ? std::min(255, l + 8) : std::max(0, l - 8);
        if (next == l)
            break;
        c.setHsl(c.hslHue(), c.hslSaturation(), next);
    }
    return c.toRgb();
}

QColor errorColour(const QPalette &palette)
{
    return readableOn(QColor(0xd0, 0x20, 0x20), palette.color(QPalette::Base));
}

QColor successColour(const QPalette &palette)
{
    return readableOn(QColor(0x20, 0x90, 0x30), palette.color(QPalette::Base));
}

} // namespace ui
