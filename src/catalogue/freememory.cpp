/*
 * Keeps two functions in atomic pointers, so any thread may call the installed mode; while a
 * pointer is null, the call does nothing.
 */
#include "catalogue/freememory.h"

#include <atomic>

namespace catalogue {

namespace {
std::atomic<void (*)()> workMode{nullptr};
std::atomic<void (*)()> restMode{nullptr};
} // namespace

void setMemoryModes(void (*forWork)(), void (*atRest)())
{
    workMode.store(forWork);
    restMode.store(atRest);
}

void keepFreedMemory()
{
    if (auto *mode = workMode.load())
        mode();
}

void releaseFreeMemory()
{
    if (auto *mode = restMode.load())
        mode();
}

} // namespace catalogue
