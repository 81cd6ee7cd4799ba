#pragma once
// A crawl of www.example.com (or of a loopback server) with its site folder in a
// temporary directory, for the page-processing tests.
#include "crawl/crawlstate.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

struct PageFixture {
    explicit PageFixture(const QString &startUrl = QStringLiteral("http://www.example.com/"),
                         const QString &siteRoot = QStringLiteral("example.com/"))
    {
        ctx.txtUrl = startUrl;
        ctx.txtSaveAs = dir.path() + QStringLiteral("/Site");
        ctx.siteRoot = siteRoot;
        ctx.state.isDownloading = true;
    }

    // The page a channel has just fetched: its URL (queue form) and saved bytes.
    QString savePage(const QString &pageUrl, const QString &localPath, const QByteArray &bytes,
                     int channel = 0)
    {
        ctx.channels[channel].channelUrl = pageUrl;
        const QString path = ctx.txtSaveAs + QLatin1Char('/') + localPath;
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList urls(int channel) const
    {
        QStringList out;
        for (const auto &e : ctx.queues[channel]->entries())
            out << e.url;
        return out;
    }

    QTemporaryDir dir;
    crawl::CrawlContext ctx;
};

} // namespace testsupport
