#pragma once
// The crawl: owns the three queues, the crawl state, the per-channel state and the three
// download controls, and runs Start, Stop, Resume and the scheduler. Windows observe it
// through signals; the command line drives the same object.
#include "catalogue/sitecatalogue.h"
#include "catalogue/sitesettings.h"
#include "crawl/crawlstate.h"
#include "crawl/queue.h"
#include "crawl/resume.h"

#include <QObject>
#include <QTimer>
#include <array>

namespace http {
class DownloadControl;
}

namespace engine {

class CrawlEngine : public QObject {
    Q_OBJECT
public:
    explicit CrawlEngine(catalogue::SiteCatalogue *catalogue, QObject *parent = nullptr);
    ~CrawlEngine() override;

    catalogue::SiteCatalogue *catalogue() const { return m_catalogue; }
    // The crawl's data: selected site (txtUrl, txtSaveAs), settings, state, channels,
    // queues and the two check boxes.
    crawl::CrawlContext &context() { return m_ctx; }
    catalogue::SiteSettings &siteSettings() { return m_ctx.settings; }
    crawl::CrawlState &state() { return m_ctx.state; }
    crawl::ChannelState &channel(int i) { return m_ctx.channels[i]; }
    crawl::CrawlQueue *queue(int channel) const { return m_ctx.queues[channel]; }
    crawl::Queues queues() const { return m_ctx.queues; }
    http::DownloadControl *control(int channel) const { return m_controls[channel]; }

    // Makes catalogue row `row` the active site: fields, settings, queues (by status),
    // channel hosts. Returns false when nothing could be selected.
    bool selectSite(int row);

    void start();
    void stop();
    void resume();
    void skipOrRestore(int channel);
    bool isDownloading() const { return m_ctx.state.isDownloading; }

    float progressValue() const { return m_progress; }
    QString progressText() const { return m_progressText; }

Q_SIGNALS:
    void crawlStarted();  // Start or Resume
    void crawlStopped();  // Stop
    void crawlFinished(); // the scheduler found nothing more to do
    void progressChanged(float value, const QString &text);

protected:
    catalogue::SiteCatalogue *m_catalogue;
    crawl::CrawlContext m_ctx;
    std::array<http::DownloadControl *, crawl::channelCount> m_controls{};
    float m_progress = 0;
    QString m_progressText;
    QTimer m_timDownloads;
};

} // namespace engine
