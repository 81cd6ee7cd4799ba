#include "catalogue/freememory.h"

#include <atomic>

namespace catalogue {

namespace {
std::atomic<void (*)()> releaser{nullptr};
}

void setMemoryReleaser(void (*release)())
{
    releaser.store(release);
}

void releaseFreeMemory()
{
    if (auto *release = releaser.load())
        release();
}

} // namespace catalogue
