#pragma once
// The program's own data files (Help.html, Localization.xml, icons), found both in a build
// tree and in an installation.
#include <QString>
#include <QStringList>

namespace desktop {

// Folders searched, in order: beside the executable, the build tree's resources folder,
// then <install data dir>/tollbrook.
QStringList dataFolders();
// Path of the first existing file of that name in dataFolders(); empty when none has it.
QString dataFile(const QString &name);
// Replaces the searched folders (tests); an empty list restores the default ones.
void setDataFolders(const QStringList &folders);

} // namespace desktop
