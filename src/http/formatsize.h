#pragma once
#include <QString>

namespace http
{
// A byte count as " Bytes", " KB", " MB" or " GB" text; empty outside the bands.
QString formatSize(double n);
} // namespace http
