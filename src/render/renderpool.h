#pragma once
// A few renderers working through a queue of pages in parallel. Renderers start with the
// first page given (no browser-engine process runs before), and a renderer is replaced by
// a fresh one after a number of pages. A page that fails (crash, hang, memory) fails alone:
// the other pages go on.
#include "render/renderresult.h"

#include <QObject>
#include <QQueue>

#include <vector>

namespace render {

class Renderer;

class RenderPool : public QObject {
    Q_OBJECT
public:
    explicit RenderPool(Admission admission, const RenderOptions &options = RenderOptions(),
                        QObject *parent = nullptr);
    ~RenderPool() override;

    // Queues a page; rendered() reports it.
    void render(const QUrl &url);
    // Forgets the pages still waiting; the pages being rendered end as they would.
    void clearQueue();
    int waiting() const { return int(m_queue.size()); }
    int running() const;
    bool isIdle() const { return m_queue.isEmpty() && running() == 0; }
    const RenderOptions &options() const { return m_options; }

signals:
    void rendered(const render::RenderResult &result);
    // The queue is empty and no page is being rendered.
    void idle();

private:
    void dispatch();
    void onFinished(Renderer *renderer, const RenderResult &result);

    Admission m_admission;
    RenderOptions m_options;
    QQueue<QUrl> m_queue;
    std::vector<Renderer *> m_renderers;
};

} // namespace render
