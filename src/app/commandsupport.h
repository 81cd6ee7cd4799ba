#pragma once
// What the long-running commands share: stopping on Ctrl+C or SIGTERM, and the site's name
// as a shell reads it back.
#include <QString>

#include <functional>

namespace cli {

// Calls `stop` with the signal's number from the event loop when SIGINT or SIGTERM arrives
// (once; later signals are left to the first one's handling).
void onStopSignal(std::function<void(int signal)> stop);

// The site's name as a shell reads it back, for hints the user may paste.
QString shellWord(const QString &name);

} // namespace cli
