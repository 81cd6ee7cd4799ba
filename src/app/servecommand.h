#pragma once
#include <QStringList>

// `tollbrook serve NAME [--port N]`: the copy of a catalogue site served on 127.0.0.1 until
// Ctrl+C or SIGTERM. Returns the process exit status.
int runServeCommand(const QStringList &args);
