#pragma once
// Opening files, folders and addresses through the desktop, with the shell's failure codes
// turned into error numbers and messages.
#include <QString>

namespace desktop {

struct ShellOpenResult {
    bool ok = true;
    qint64 errorNumber = 0;
    QString source;  // executable base name + ".GShell"
    QString message;
};

// Asks the desktop to perform `verb` ("open", "explore") on `target`. A failure is also
// shown to the user (catalogue::showMessage) with the path, now or when the opener ends;
// under desktop::QuietOpens it is a note for the status line instead.
ShellOpenResult shellOpen(const QString &target, const QString &verb);
// The result for a shell code (exposed for tests).
ShellOpenResult shellResultForCode(int code);
// What the user is told when the code is a failure: the cause on this desktop, one sentence.
QString openFailureReason(int code);

} // namespace desktop
