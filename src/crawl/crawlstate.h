#pragma once
// Values the crawl shares between its parts: crawl-wide state and one record per channel.
#include "crawl/queue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace crawl {

struct StyleSlot {
    QString url;
    QByteArray text;
};
constexpr int styleCacheSlots = 101;

struct CrawlState {
    bool isDownloading = false;
    qint16 startDepth = 0;
    qint16 maxDepth = 0;
    std::array<StyleSlot, styleCacheSlots> styleCache;
    // The last scanned page, not yet in the working file: the file (the page's cut text) is
    // written when the crawl saves its queues rather than once per page.
    std::optional<QByteArray> pendingWorkText;
    // Style sheets of this run's pages that could not be had (each a failed row of the
    // other-files list): other files that failed, as the run counts them.
    int sheetsFailed = 0;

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

#include "catalogue/sitesettings.h"
#include "pages/sitebasis.h"

namespace crawl {

using Queues = std::array<CrawlQueue *, channelCount>;

// Everything a crawl reads and writes apart from the transfers themselves: the selected
// site's fields and settings, crawl state, per-channel state and the three queues. The
// engine owns one; page reading sees only its SiteBasis.
struct CrawlContext : pages::SiteBasis {
    CrawlContext()
    {
        for (int i = 0; i < channelCount; ++i)
            queues[i] = &m_lists.list(i);
    }
    CrawlContext(const CrawlContext &) = delete;
    CrawlContext &operator=(const CrawlContext &) = delete;

    catalogue::SiteSettings settings;
    CrawlState state;
    std::array<ChannelState, channelCount> channels;
    Queues queues{};
    bool downloadImages = true; // "Download Images"
    bool downloadOthers = true; // "Download Others"
    // The page (or style sheet) that first named each entry queued by this run, by the
    // entry's URL: the end summary says where a failed entry was linked from. Not saved.
    QHash<QString, QString> linkedFrom;
    QString linkingPage; // the page whose links are being queued, while they are
    // Where a style sheet read for its references may be redirected: the rules the crawl's
    // own transfers keep to (set by the engine). Unset, every redirect is followed.
    std::function<bool(const QString &from, const QString &target)> redirectJudge;

    CrawlQueue &queue(int channel) { return *queues[channel]; }
    // The frontier the three lists are views of.
    CrawlLists &lists() { return m_lists; }
    const CrawlLists &lists() const { return m_lists; }

private:
    CrawlLists m_lists;
};

} // namespace crawl
