#pragma once
// Values the crawl shares between its parts: crawl-wide state and one record per channel.
#include "crawl/queue.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace crawl {

struct StyleSlot {
    QString url;
    QByteArray text;
};
constexpr int styleCacheSlots = 101;

struct CrawlState {
    bool isDownloading = false;
    QString siteRoot;
    qint16 startDepth = 0;
    qint16 maxDepth = 0;
    std::array<StyleSlot, styleCacheSlots> styleCache;

    void clearStyleCache()
    {
        for (auto &slot : styleCache)
            slot = StyleSlot();
    }
};

struct ChannelState {
    QString channelUrl;
    QString channelHost;
    qint16 channelKind = 0;
    QString channelFolder;
    QString channelFileName;
    QByteArray channelResult; // the transfer's result: the raw response or "DLERROR ..."
};

} // namespace crawl
