#include "http/downloadcontrol.h"

// Transfer engine: not implemented yet.
namespace http {
DownloadControl::DownloadControl(QObject *parent) : QObject(parent) {}
DownloadControl::~DownloadControl() = default;
void DownloadControl::downloadFile(const QString &, const QString &, qint16) {}
qint16 DownloadControl::State() const { return 0; }
void DownloadControl::stopDownload() {}
void DownloadControl::Reset() {}
void DownloadControl::closeState() {}
QString DownloadControl::getSaveFile() const { return QString(); }
qint32 DownloadControl::getDownloadedBytes() const { return 0; }
QByteArray DownloadControl::GETDATAHEAD(const QByteArray &, const QByteArray &) { return {}; }
} // namespace http
