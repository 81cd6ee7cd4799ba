#pragma once
// The catalogue of sites in memory: the rows the site list shows, in file order, and the
// selected row. sites.dat is rewritten from it.
#include <QObject>

#include <QString>
#include <QVector>

namespace catalogue {

enum SiteStatusCode { StatusError = 0, StatusPending = 1, StatusPartial = 2, StatusComplete = 3 };

struct SiteRow {
    QString name;
    QString url;    // the row's key; empty when another row holds the same URL already
    QString status; // "Pending", "Partial", "Complete" or "Error"
    int icon = 0;   // 1..3, 0 for none
    quint32 colour = 0x000000; // 0xRRGGBB
};

class SiteCatalogue : public QObject {
    Q_OBJECT
public:
    explicit SiteCatalogue(QObject *parent = nullptr);

    // Path of sites.dat: appDataFolder() + "/sites.dat".
    QString sitesFile() const;

    void loadSites();
    // Returns false (file unchanged, message shown) when sites.dat cannot be written.
    bool saveSites();
    bool appendSite(const QString &name, const QString &code, const QString &url);
    void setSiteStatus(int code);

    const QVector<SiteRow> &rows() const { return m_rows; }
    int count() const { return m_rows.size(); }
    const SiteRow &row(int i) const { return m_rows.at(i); }
    int findByName(const QString &name) const; // -1 when absent
    int findByUrl(const QString &url) const;   // -1 when absent
    void removeRow(int i);

    int selectedRow() const { return m_selected; }
    void setSelectedRow(int i);
    const SiteRow *selected() const;

    static int statusCode(const QString &status); // "Error" 0 ... "Complete" 3, else 0

Q_SIGNALS:
    void rowsReset();
    void rowChanged(int row);
    void selectionChanged(int row);

private:
    QVector<SiteRow> m_rows;
    int m_selected = -1;
};

} // namespace catalogue
