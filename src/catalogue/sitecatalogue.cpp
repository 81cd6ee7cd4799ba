#include "catalogue/sitecatalogue.h"

#include "catalogue/files.h"

// Catalogue operations: implementation in progress.
namespace catalogue {
SiteCatalogue::SiteCatalogue(QObject *parent) : QObject(parent) {}
QString SiteCatalogue::sitesFile() const { return appDataFolder() + QStringLiteral("/sites.dat"); }
void SiteCatalogue::loadSites() {}
bool SiteCatalogue::saveSites() { return false; }
bool SiteCatalogue::appendSite(const QString &, const QString &, const QString &) { return false; }
void SiteCatalogue::setSiteStatus(int) {}
int SiteCatalogue::findByName(const QString &) const { return -1; }
int SiteCatalogue::findByUrl(const QString &) const { return -1; }
void SiteCatalogue::removeRow(int) {}
void SiteCatalogue::setSelectedRow(int i) { m_selected = i; }
const SiteRow *SiteCatalogue::selected() const
{
    return m_selected >= 0 && m_selected < m_rows.size() ? &m_rows[m_selected] : nullptr;
}
int SiteCatalogue::statusCode(const QString &) { return 0; }
} // namespace catalogue
