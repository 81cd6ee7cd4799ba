#pragma once
// A whole resource read into memory in one request, straight from the server (no cache,
// no proxy), for stylesheets and translation updates.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace http
{

// Time without any data after which a fetch gives up.
constexpr int fetchIdleTimeoutMs = 16000;

// Starts the fetch and returns at once. `done` runs once, later, on the calling thread, with the
// resource's bytes, or with an empty array when the URL is not http(s), cannot be reached,
// answers with an error status, or stays silent for `idleTimeoutMs`. When `context` is
// destroyed first, the fetch is dropped and `done` never runs.
void fetchUrlText(const QString &url, QObject *context, std::function<void(QByteArray)> done,
                  int idleTimeoutMs = fetchIdleTimeoutMs);

} // namespace http
