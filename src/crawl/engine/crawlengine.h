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
    catalogue::SiteSettings &siteSettings() { return m_settings; }
    crawl::CrawlState &state() { return m_state; }
    crawl::ChannelState &channel(int i) { return m_channels[i]; }
    crawl::CrawlQueue *queue(int channel) const { return m_queues[channel]; }
    crawl::Queues queues() const { return m_queues; }
    http::DownloadControl *control(int channel) const { return m_controls[channel]; }

    // The selected site's start URL and folder (the window's hidden txtUrl / txtSaveAs).
    QString txtUrl() const { return m_txtUrl; }
    void setTxtUrl(const QString &url) { m_txtUrl = url; }
    QString txtSaveAs() const { return m_txtSaveAs; }
    void setTxtSaveAs(const QString &folder) { m_txtSaveAs = folder; }

    // "Download Images" / "Download Others".
    bool downloadImages() const { return m_downloadImages; }
    void setDownloadImages(bool on) { m_downloadImages = on; }
    bool downloadOthers() const { return m_downloadOthers; }
    void setDownloadOthers(bool on) { m_downloadOthers = on; }

    // Makes catalogue row `row` the active site: fields, settings, queues (by status),
    // channel hosts. Returns false when nothing could be selected.
    bool selectSite(int row);

    void start();
    void stop();
    void resume();
    void skipOrRestore(int channel);
    bool isDownloading() const { return m_state.isDownloading; }

    float progressValue() const { return m_progress; }
    QString progressText() const { return m_progressText; }

Q_SIGNALS:
    void crawlStarted();  // Start or Resume
    void crawlStopped();  // Stop
    void crawlFinished(); // the scheduler found nothing more to do
    void progressChanged(float value, const QString &text);

protected:
    catalogue::SiteCatalogue *m_catalogue;
    catalogue::SiteSettings m_settings;
    crawl::CrawlState m_state;
    std::array<crawl::ChannelState, crawl::channelCount> m_channels;
    crawl::Queues m_queues{};
    std::array<http::DownloadControl *, crawl::channelCount> m_controls{};
    QString m_txtUrl;
    QString m_txtSaveAs;
    bool m_downloadImages = true;
    bool m_downloadOthers = true;
    float m_progress = 0;
    QString m_progressText;
    QTimer m_timDownloads;
};

} // namespace engine
