#pragma once
// How the program's allocator treats freed memory. During a crawl it keeps what is freed for
// reuse (the crawl frees and takes again all the time, and giving back costs time); once the
// crawl ends, what it freed goes back to the system, and so does what later work frees (the
// copy check runs on a thread of its own, whose allocations cannot reuse what another
// thread's heap holds). main installs the two ways; libraries and tests run without them:
// then these do nothing.

namespace catalogue {

// Installed once, at start, by the program.
void setMemoryModes(void (*forWork)(), void (*atRest)());
// A crawl starts: freed memory is kept for reuse.
void keepFreedMemory();
// A crawl has ended: what the calling thread holds unused goes back to the system, and
// freed memory goes back at once from now on.
void releaseFreeMemory();

} // namespace catalogue
