#pragma once
// The site editor "Form2" ("Add Site", or "Edit Site" for an existing one): name, start URL, six restriction switches, two
// limits and two word lists. Opened by the main window in add mode (siteEditRequest empty)
// or edit mode (the request names the site); OK writes through catalogue::commitSiteForm.
#include "catalogue/siteform.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace catalogue {
class SiteCatalogue;
}

namespace ui {

class SiteEditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit SiteEditorDialog(catalogue::SiteCatalogue *catalogue, QWidget *parent = nullptr);

    // Reads siteEditRequest: add mode when empty, else edit mode (the request is replaced
    // by the settings path). False when the site's settings could not be read: the message
    // was shown and the dialog should be closed without showing it.
    bool load();
    bool editMode() const { return m_editMode; }

    // The form as the controls hold it.
    catalogue::SiteForm form() const;

    // Add / Del of the two word lists (Command1..4).
    void addUrlWord();
    void addTypeWord();
    void deleteUrlWord();
    void deleteTypeWord();
    // OK: on success the dialog closes; otherwise it stays open with its contents.
    bool accept_();

    // The editor's own layout follows a new language's captions.
    Q_INVOKABLE void retranslate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeLimits();
    void build();
    QToolButton *makeButton(const QString &name, const QString &caption, const QString &icon, const QRect &twips);

    catalogue::SiteCatalogue *m_catalogue;
    bool m_editMode = false;
    QString m_originalUrl; // edit mode: the URL the site had
    QStringList m_alsoHosts; // edit mode: the further hosts the site had
    QLineEdit *m_txtName = nullptr, *m_txtURL = nullptr, *m_txtSubDirs = nullptr, *m_txtPages = nullptr;
    QLineEdit *m_text3 = nullptr, *m_text4 = nullptr, *m_txtStatus = nullptr;
    QCheckBox *m_chkIgnParents = nullptr, *m_chkIgnoreDynamic = nullptr, *m_chkIgnSubdirs = nullptr,
              *m_chkIgnPages = nullptr, *m_chkIgnURL = nullptr, *m_chkIgnFile = nullptr,
              *m_chkIgnoreRobots = nullptr, *m_chkOffsite = nullptr,
              *m_chkRender = nullptr, *m_chkRenderAll = nullptr;
    QSpinBox *m_spinRequests = nullptr, *m_spinBandwidth = nullptr;
    QListWidget *m_list1 = nullptr, *m_list2 = nullptr;
    QToolButton *m_cmdOK = nullptr, *m_cmdCancel = nullptr;
};

} // namespace ui
