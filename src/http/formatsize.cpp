#include "http/formatsize.h"

// Not implemented yet.
namespace http {
QString formatSize(double) { return QString(); }
} // namespace http
