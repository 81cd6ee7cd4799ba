/*
 * Keeps the process-wide list of extra CA certificates and hands it out in two forms: a
 * QSslConfiguration for Qt sockets and one PEM text for libcurl. A single mutex guards both the
 * list and the PEM text built from it. Setting the list empties that text and raises an atomic
 * generation number, and the next caBundlePem() call builds the text anew.
 */
#include "http/tlsconfig.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSslSocket>

#include <curl/curl.h>

#include <atomic>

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
// The bundle made for the current extras, kept until they change.
QByteArray &bundleStore()
{
    static QByteArray bundle;
    return bundle;
}
// Starts at 1, so that 0 can stand for "never set up".
std::atomic<quint64> bundleGeneration{1};

// Where the library looks for the system's CAs by default.
QString systemBundlePath()
{
    // This handle makes no transfer; it is only asked for the path. The path is copied into `out`
    // before the cleanup, since its memory is the library's.
    CURL *probe = curl_easy_init();
    char *path = nullptr;
    QString out;
    if (probe && curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path)
        out = QFile::decodeName(path);
    if (probe)
        curl_easy_cleanup(probe);
    return out.isEmpty() ? QStringLiteral("/etc/ssl/certs/ca-certificates.crt") : out;
}
} // namespace

void setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    QMutexLocker lock(&extraMutex());
    extraStore() = certificates;
    // caBundlePem() builds only when the text is empty, so without this it would go on returning
    // the old certificates.
    bundleStore().clear();
    ++bundleGeneration;
}

quint64 caBundleGeneration()
{
    return bundleGeneration.load();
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
    // `config` is a copy, so Qt's default configuration stays as it was.
    if (!extra.isEmpty())
        config.addCaCertificates(extra);
    return config;
}

QByteArray caBundlePem()
{
    // Held until the return, so the list cannot change while the bundle is being built from it.
    QMutexLocker lock(&extraMutex());
    const QList<QSslCertificate> &extra = extraStore();
    if (extra.isEmpty())
        return QByteArray();
    QByteArray &bundle = bundleStore();
    if (bundle.isEmpty()) {
        // A blob replaces the library's CA file, so the system's CAs go in with the extras.
        static const QString systemPath = systemBundlePath();
        QFile system(systemPath);
        if (system.open(QIODevice::ReadOnly))
            bundle = system.readAll();
        // Without a line end here, the first extra certificate's BEGIN line would run on from the
        // last line of the system file.
        if (!bundle.isEmpty() && !bundle.endsWith('\n'))
            bundle += '\n';
        for (const QSslCertificate &cert : extra)
            bundle += cert.toPem();
    }
    return bundle;
}

} // namespace http
