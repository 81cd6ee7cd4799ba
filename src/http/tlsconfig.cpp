#include "http/tlsconfig.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSslSocket>

namespace http
{

namespace
{
QMutex &extraMutex()
{
    static QMutex mutex;
    return mutex;
}
QList<QSslCertificate> &extraStore()
{
    static QList<QSslCertificate> store;
    return store;
}
} // namespace

void setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    QMutexLocker lock(&extraMutex());
    extraStore() = certificates;
}

QList<QSslCertificate> extraCaCertificates()
{
    QMutexLocker lock(&extraMutex());
    return extraStore();
}

QList<QSslCertificate> loadCaCertificates(const QString &path)
{
    if (path.trimmed().isEmpty())
        return {};
    QFile file(path.trimmed());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QSslCertificate> out;
    for (const QSslCertificate &cert : QSslCertificate::fromData(file.readAll(), QSsl::Pem)) {
        if (!cert.isNull())
            out.append(cert);
    }
    return out;
}

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QList<QSslCertificate> extra = extraCaCertificates();
    if (!extra.isEmpty())
        config.addCaCertificates(extra);
    return config;
}

} // namespace http
