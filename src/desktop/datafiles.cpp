/*
 * Finds a data file by trying an ordered list of folders, built anew at each call. A non-empty
 * list from setDataFolders replaces the default folders entirely.
 */
#include "desktop/datafiles.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace desktop {
namespace {

QStringList &overrideFolders()
{
    static QStringList folders;
    return folders;
}

} // namespace

QStringList dataFolders()
{
    if (!overrideFolders().isEmpty())
        return overrideFolders();
    QStringList folders;
    // applicationDirPath needs the application object, so a call made before it exists goes
    // without that folder.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
#ifdef TB_BUILD_RESOURCES_DIR
    folders << QStringLiteral(TB_BUILD_RESOURCES_DIR);
#endif
#ifdef TB_INSTALL_DATA_DIR
    folders << QStringLiteral(TB_INSTALL_DATA_DIR);
#endif
    return folders;
}

QString dataFile(const QString &name)
{
    for (const QString &folder : dataFolders()) {
        const QFileInfo info(folder + '/' + name);
        // A folder of the same name is passed over.
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return QString();
}

void setDataFolders(const QStringList &folders)
{
    overrideFolders() = folders;
}

} // namespace desktop
