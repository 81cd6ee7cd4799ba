#pragma once
// Trust for every TLS connection the program makes: the system's CA store plus any
// certificates the user added ("ExtraCaCertificates" setting). Peers are always verified
// against the chain and the host name; there is no way to turn that off.
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace http
{

// Replaces the extra trusted CA certificates (process-wide; empty removes them).
void setExtraCaCertificates(const QList<QSslCertificate> &certificates);
QList<QSslCertificate> extraCaCertificates();

// The PEM certificates in `path`; empty when the path is empty, unreadable or holds none.
QList<QSslCertificate> loadCaCertificates(const QString &path);

// The client configuration for new connections: system CAs plus the extra ones, peer
// verification on.
QSslConfiguration tlsConfiguration();

// The trust for libcurl's connections as one PEM text: the system bundle followed by the
// extra certificates. Empty when there are no extras (the library's own store is used).
QByteArray caBundlePem();
// Changes whenever the extra certificates are set: a handle set up before has to be set up again.
quint64 caBundleGeneration();

} // namespace http
