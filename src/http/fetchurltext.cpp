#include "http/fetchurltext.h"

#include "http/tlsconfig.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace http
{

void fetchUrlText(const QString &url, QObject *context, std::function<void(QByteArray)> done,
                  int idleTimeoutMs)
{
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    // Only web addresses: a page must not be able to make us read local files.
    if (!target.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        target.host().isEmpty()) {
        QTimer::singleShot(0, context ? context : QCoreApplication::instance(),
                           [done = std::move(done)] { done(QByteArray()); });
        return;
    }

    auto *manager = new QNetworkAccessManager;
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setCache(nullptr);

    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Pragma", "no-cache");
    request.setRawHeader("Cache-Control", "no-cache");
    // Aborts the request when no data moves for this long.
    request.setTransferTimeout(idleTimeoutMs);
    // "https://" is verified like every other TLS connection (system and extra CAs).
    if (scheme == QLatin1String("https"))
        request.setSslConfiguration(tlsConfiguration());

    QNetworkReply *reply = manager->get(request);
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    QObject::connect(reply, &QNetworkReply::finished, manager,
                     [reply, manager, guard, hasContext, done = std::move(done)] {
                         QByteArray body;
                         if (reply->error() == QNetworkReply::NoError)
                             body = reply->readAll();
                         reply->deleteLater();
                         manager->deleteLater();
                         if (hasContext && !guard)
                             return;
                         done(body);
                     });
    if (context) {
        // The caller went away: stop the transfer and free everything.
        QObject::connect(context, &QObject::destroyed, manager, [reply] { reply->abort(); });
    }
}

} // namespace http
