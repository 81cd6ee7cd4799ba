#pragma once
// The desktop shell's "execute": open a file, folder or web address with its default
// application, or show a folder in the file manager. One seam, so tests can record calls.
#include <QString>
#include <functional>

namespace desktop {

// Returns a shell-execute style result code: greater than 32 on success, else the failure
// code (2 file not found, 3 path not found, 31 no association, ...).
using ExecuteFunction =
    std::function<int(const QString &verb, const QString &target, const QString &params,
                      const QString &folder)>;

int execute(const QString &verb, const QString &target, const QString &params = QString(),
            const QString &folder = QString());
// Tells the user that `target` could not be opened and why, with the path or address to
// open by hand; under QuietOpens, a note for the status line instead.
void reportOpenFailure(const QString &target, const QString &reason);

// While one lives, a failure to open is a note for the status line (the handler below), not
// a message box: the manual opened at the first start must not greet the user with a box.
class QuietOpens {
public:
    QuietOpens();
    ~QuietOpens();
    QuietOpens(const QuietOpens &) = delete;
    QuietOpens &operator=(const QuietOpens &) = delete;

private:
    bool m_was;
};
// Where the notes of quiet opens go; without a handler they are message boxes after all.
void setOpenNoteHandler(std::function<void(const QString &)> handler);

// Replaces the executor (tests); an empty function restores the desktop one.
ExecuteFunction setExecuteFunction(ExecuteFunction fn);

} // namespace desktop
