#include "app/cli.h"
#include "branding.h"
#include "catalogue/freememory.h"
#include "ui/mainwindow.h"
#include "ui/startup.h"

#include <QApplication>

#include <cstdio>

#ifdef TB_WITH_MIMALLOC
#include <mimalloc.h>

namespace {
// The allocator takes its memory in 2 MiB pieces where the system allows: a crawl touches
// thousands of fresh 4 KiB pages otherwise, each a fault costing more than the work done
// in it. Set before the allocator starts (it reads its options once, at load time): the
// program's pre-initialisers run before any library's.
void useLargePages(int, char **, char **)
{
    mi_option_enable(mi_option_large_os_pages);
}
__attribute__((section(".preinit_array"), used)) void (*const preinitLargePages)(
    int, char **, char **) = &useLargePages;

// The allocator's own choices, for the time a crawl runs.
struct WorkOptions {
    long pageReset, eagerCommit, decommitDelay, segmentDecommitDelay;
};
WorkOptions workOptions;

void memoryForWork()
{
    mi_option_set(mi_option_page_reset, workOptions.pageReset);
    mi_option_set(mi_option_eager_commit, workOptions.eagerCommit);
    mi_option_set(mi_option_decommit_delay, workOptions.decommitDelay);
    mi_option_set(mi_option_segment_decommit_delay, workOptions.segmentDecommitDelay);
}

// Freed memory goes back to the system at once, and fresh memory is committed as it is used
// rather than a whole segment ahead.
void memoryAtRest()
{
    mi_option_enable(mi_option_page_reset);
    mi_option_disable(mi_option_eager_commit);
    mi_option_set(mi_option_decommit_delay, 0);
    mi_option_set(mi_option_segment_decommit_delay, 0);
    mi_collect(true);
}
} // namespace
#endif

// The desktop program: the main window, maximized.
int runDesktop(QApplication &app)
{
    return ui::runDesktopApp(app);
}

int main(int argc, char **argv)
{
#ifdef TB_WITH_MIMALLOC
    workOptions = {mi_option_get(mi_option_page_reset), mi_option_get(mi_option_eager_commit),
                   mi_option_get(mi_option_decommit_delay), mi_option_get(mi_option_segment_decommit_delay)};
    catalogue::setMemoryModes(&memoryForWork, &memoryAtRest);
#endif
    // Commands run without a display: no QApplication for them.
    if (cli::isCommandLine(argc, argv))
        return cli::runCommandLine(argc, argv);
    // Qt would abort without a display; say what works instead.
    if (const QString hint = cli::noDisplayHint(argc, argv); !hint.isEmpty()) {
        std::fputs(hint.toLocal8Bit().constData(), stderr);
        return 1;
    }
    // The window waits for its first crawl holding as little as it can.
    catalogue::releaseFreeMemory();
    QApplication app(argc, argv);
    app.setApplicationName(branding::productName());
    return runDesktop(app);
}
