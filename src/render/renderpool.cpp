/*
 * Spreads queued page addresses over a bounded set of renderers. render() queues and dispatches;
 * each finished page returns through onFinished(), which reports it, retires a renderer that
 * reached its page limit and dispatches again.
 */
#include "render/renderpool.h"

#include "render/renderer.h"

#include <algorithm>

namespace render {

RenderPool::RenderPool(Admission admission, const RenderOptions &options, QObject *parent)
    : QObject(parent), m_admission(std::move(admission)), m_options(options)
{
    m_options.renderers = std::max(1, m_options.renderers);
    qRegisterMetaType<render::RenderResult>();
}

RenderPool::~RenderPool()
{
    // They are made without a parent, so the pool deletes them; a retired one has already left the
    // list.
    for (Renderer *r : m_renderers)
        delete r;
}

void RenderPool::render(const QUrl &url)
{
    m_queue.enqueue(url);
    dispatch();
}

void RenderPool::clearQueue()
{
    m_queue.clear();
}

int RenderPool::running() const
{
    return int(std::count_if(m_renderers.begin(), m_renderers.end(), [](Renderer *r) { return r->isBusy(); }));
}

void RenderPool::dispatch()
{
    while (!m_queue.isEmpty()) {
        auto free = std::find_if(m_renderers.begin(), m_renderers.end(), [](Renderer *r) { return !r->isBusy(); });
        Renderer *renderer = nullptr;
        if (free != m_renderers.end()) {
            renderer = *free;
        } else if (int(m_renderers.size()) < m_options.renderers) {
            renderer = new Renderer(m_admission, m_options);
            connect(renderer, &Renderer::finished, this,
                    [this, renderer](const RenderResult &result) { onFinished(renderer, result); });
            m_renderers.push_back(renderer);
        } else {
            // With 2 renderers allowed and both busy, a third page stays queued until onFinished()
            // dispatches again.
            return;
        }
        renderer->render(m_queue.dequeue());
    }
}

void RenderPool::onFinished(Renderer *renderer, const RenderResult &result)
{
    // Leaving the list before dispatch() keeps new pages away from a renderer due for deletion. A
    // limit of 0 never retires one.
    if (m_options.pagesPerRenderer > 0 && renderer->pagesRendered() >= m_options.pagesPerRenderer) {
        m_renderers.erase(std::find(m_renderers.begin(), m_renderers.end(), renderer));
        // Not from inside its own signal.
        renderer->deleteLater();
    }
    emit rendered(result);
    dispatch();
    // Checked after dispatch(), since a slot of rendered() may have queued more.
    if (isIdle())
        emit idle();
}

} // namespace render
