#include "http/formatsize.h"

#include <QLocale>

#include <cmath>

namespace http
{

namespace
{
// Fixed-point text with ASCII digits, no grouping, halves rounded away from zero, and the
// user's decimal separator.
QString fixed(double value, int decimals)
{
    const double scale = decimals == 0 ? 1.0 : std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    // Whole numbers (every size in KB) are written digit for digit, as the general
    // conversion would write them, only cheaper.
    if (decimals == 0 && std::fabs(rounded) < 1e15)
        return QString::number(qint64(rounded));
    QString text = QString::number(rounded, 'f', decimals);
    if (decimals > 0)
        text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text;
}
} // namespace

QString formatSize(double n)
{
    if (!std::isfinite(n))
        return QString();
    if (n == 0) {
        // What every entry waiting in a queue shows.
        static const QString none = QStringLiteral("0 Bytes");
        return none;
    }
    if (n >= 0 && n <= 1023) {
        // A count of bytes is whole: its digits as they stand.
        if (n == std::floor(n))
            return QString::number(qint64(n)) + QStringLiteral(" Bytes");
        QString text = QString::number(n, 'g', 15);
        text.replace(QLatin1Char('.'), QLocale().decimalPoint());
        return text + QStringLiteral(" Bytes");
    }
    if (n >= 1024 && n <= 1048575)
        return fixed(n / 1024, 0) + QStringLiteral(" KB");
    if (n >= 1048576 && n <= 1073741823)
        return fixed(n / 1048576, 1) + QStringLiteral(" MB");
    if (n > 1073741823)
        return fixed(n / 1073741824, 1) + QStringLiteral(" GB");
    return QString();
}

} // namespace http
