#pragma once
// Giving memory back to the system. The program's allocator (main sets it up) keeps freed
// memory for reuse by the thread that freed it; after a long crawl that is tens of MB the
// next piece of work (the copy check, on a thread of its own) cannot use. Libraries and
// tests run without it: then this does nothing.

namespace catalogue {

// Installed once, at start, by the program.
void setMemoryReleaser(void (*release)());
// Hands what the calling thread's allocator holds unused back to the system.
void releaseFreeMemory();

} // namespace catalogue
