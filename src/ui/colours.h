#pragma once
// Colours that stay readable on the user's palette, light or dark: a wanted hue is made
// lighter or darker until it stands out from the background enough for small text.
#include <QColor>
#include <QPalette>

namespace ui {

// WCAG contrast ratio of two colours, 1 (same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);
// `wanted` with its lightness moved away from `background` until the ratio reaches
// `minimum` (or black/white is reached).
QColor readableOn(const QColor &wanted, const QColor &background, double minimum = 4.5);
// Failures in the lists, and the "Error" and "Partial" sites.
QColor errorColour(const QPalette &palette);
// "Complete" sites.
QColor successColour(const QPalette &palette);

} // namespace ui
