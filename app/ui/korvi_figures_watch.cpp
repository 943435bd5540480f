/*
 * Reloads a page when the runtime reports changed figures, and holds the reload back while the
 * page is hidden. Each call makes one watcher, which gets the signal and also filters the page's
 * events to catch its next show. The watcher is the page's child, so the connection and the filter
 * end with the page.
 */
#include "app/ui/korvi_figures_watch.h"

#include "app/offline/offline_runtime.h"

#include <QEvent>
#include <QWidget>

namespace korvi::ui {

namespace {

// Holds a page's pending reload while the page is hidden.
class FiguresWatch final : public QObject
{
public:
    FiguresWatch(QWidget *page, std::function<void()> reload)
        : QObject(page)
        , m_page(page)
        , m_reload(std::move(reload))
    {
        page->installEventFilter(this);
    }

    void changed()
    {
        if (m_page->isVisible())
            m_reload();
        else
            m_stale = true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_page && event->type() == QEvent::Show && m_stale) {
            // Cleared first, so that another show event during the reload does not start a second
            // one.
            m_stale = false;
            m_reload();
        }
        // The event is only observed; the page still handles its own show.
        return false;
    }

private:
    QWidget *m_page;
    std::function<void()> m_reload;
    bool m_stale = false;
};

} // namespace

void reloadWhenFiguresChange(offline::OfflineRuntime &runtime, QWidget *page, std::function<void()> reload)
{
    auto *watch = new FiguresWatch(page, std::move(reload));
    QObject::connect(&runtime, &offline::OfflineRuntime::figuresChanged, watch,
                     [watch] { watch->changed(); });
}

} // namespace korvi::ui
