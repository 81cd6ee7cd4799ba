/*
 * Shows the languages found in the translations file, saves and applies the one picked, and
 * replaces the file with a fetched one. The file on disk is the source of the list:
 * fillLanguageList() reads it again on load and after each successful update. An update runs from
 * checkForUpdates() through the installed fetch function, or the default one, to applyUpdate(),
 * with m_fetching set until the answer arrives. applyUpdate() ends by emitting updateChecked(),
 * whichever way it went.
 */
#include "ui/languagewindow.h"

#include "branding.h"
#include "catalogue/files.h"
#include "desktop/execute.h"
#include "desktop/settings.h"
#include "localization/languages.h"
#include "localization/programtexts.h"
#include "ui/localizewindow.h"
#include "ui/startup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScreen>

namespace ui {

namespace {

// Screen units for design sizes given in twips (1440 per inch).
int px(const QWidget *w, int twips)
{
    // For example 8295 twips at 96 dpi: 8295 * 96 / 1440 = 553 pixels.
    return qRound(twips * w->logicalDpiX() / 1440.0);
}
int py(const QWidget *w, int twips)
{
    return qRound(twips * w->logicalDpiY() / 1440.0);
}

// Passes the body to `done`, or an empty array on a network error. With `context` as the receiver,
// Qt drops the connection when that object dies, so `done` does not run for a window that is gone.
void defaultFetch(const QString &url, QObject *context,
                  std::function<void(const QByteArray &)> done)
{
    // Created on the first fetch and shared by later ones; qApp owns it, so the application object
    // has to exist by then.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(qApp);
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(16000); // a stalled server must not leave the command pending
    QNetworkReply *reply = manager->get(request);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done] {
        // The deletion waits for the event loop, so the reply can still be read on the next line.
        reply->deleteLater();
        done(reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray());
    });
    // A reply whose receiver went away still has to be cleaned up.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// An empty function here means that checkForUpdates() uses defaultFetch().
LanguageWindow::FetchFunction &fetchFunction()
{
    static LanguageWindow::FetchFunction fn;
    return fn;
}

} // namespace

// Hands back the function it replaces, so a caller can put it in again afterwards.
LanguageWindow::FetchFunction LanguageWindow::setFetchFunction(FetchFunction fn)
{
    FetchFunction previous = fetchFunction();
    fetchFunction() = std::move(fn);
    return previous;
}

LanguageWindow::LanguageWindow(QWidget *mainWindow, QWidget *parent)
    : QWidget(parent, Qt::Window), m_mainWindow(mainWindow),
      m_updateBaseUrl(branding::languageUpdateBaseUrl())
{
    setObjectName(QStringLiteral("frmLanguage"));
    // Closing deletes the window, which is why checkForUpdates() holds it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    setFont(font);
    setWindowTitle(QStringLiteral("Language Selection"));
    setWindowIcon(productIcon());
    setFixedSize(px(this, 8295), py(this, 2715));

    auto place = [this](QWidget *w, int l, int t, int wd, int ht) {
        w->setGeometry(px(this, l), py(this, t), px(this, wd), py(this, ht));
    };

    m_label1 = new QLabel(this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    place(m_label1, 60, 180, 6735, 195);

    m_combo1 = new QComboBox(this);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setEditable(true);
    // Typed text is not added as an entry, so the list keeps to the groups of the file.
    m_combo1->setInsertPolicy(QComboBox::NoInsert);
    m_combo1->setEditText(chooseLanguageText());
    place(m_combo1, 60, 480, 6735, 315);

    m_command2 = new QPushButton(QStringLiteral("OK"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    place(m_command2, 6900, 120, 1335, 675);

    m_line1 = new QFrame(this);
    m_line1->setObjectName(QStringLiteral("Line1"));
    m_line1->setFrameShape(QFrame::HLine);
    m_line1->setFrameShadow(QFrame::Sunken);
    // Three pixels high and starting one above, so the line is centred on 1080.
    m_line1->setGeometry(px(this, 60), py(this, 1080) - 1, px(this, 8220 - 60), 3);

    m_command1 = new QPushButton(QStringLiteral("Check for language updates"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    place(m_command1, 60, 1380, 8175, 615);

    m_command3 = new QPushButton(QStringLiteral("Translate this program"), this);
    m_command3->setObjectName(QStringLiteral("Command3"));
    place(m_command3, 60, 2040, 8175, 615);

    // activated comes from a choice by the user, not from clear() or setEditText(), so filling the
    // list saves nothing.
    connect(m_combo1, &QComboBox::activated, this, &LanguageWindow::onComboClicked);
    connect(m_command1, &QPushButton::clicked, this, &LanguageWindow::checkForUpdates);
    connect(m_command2, &QPushButton::clicked, this, &LanguageWindow::onOk);
    connect(m_command3, &QPushButton::clicked, this, &LanguageWindow::translateProgram);

    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // Last, because changeLanguage() finds just the child widgets that exist by then.
    load();
}

void LanguageWindow::load()
{
    auto &engine = localization::languageEngine();
    changeLanguage(this, engine.currentLanguage());
    // describeWindow() gathers the captions of child controls and actions, not the title, so the
    // title is fetched by its message key.
    setWindowTitle(engine.getMessages(QStringLiteral("MSG_TITLELANGUAGE")));
    changeLanguage(this, engine.currentLanguage());
    fillLanguageList();
}

QString LanguageWindow::updateUrl() const
{
    // Base and number are joined as they stand: a separator between them has to be part of the
    // base.
    return m_updateBaseUrl + branding::productNumber() + QStringLiteral("/Localization.xml");
}

void LanguageWindow::fillLanguageList()
{
    // Emptied before the file is looked for, so with no file the list stays empty.
    m_combo1->clear();
    const QString path = localization::resolveLangFile(
        localization::languageEngine().languageFilePath());
    if (path.isEmpty())
        return;
    const auto groups = localization::languageGroups(localization::readUtf8File(path));
    const QString saved =
        desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                desktop::keys::language, QStringLiteral("English"));
    for (const auto &group : groups) {
        m_combo1->addItem(group.name);
        // The first addItem() on an empty combo box makes that entry current and shows its name;
        // this puts the saved language back in the field.
        m_combo1->setEditText(saved);
    }
}

void LanguageWindow::onComboClicked()
{
    const QString text = m_combo1->currentText();
    // The prompt is no language and must not be saved as one.
    if (text == chooseLanguageText())
        return;
    desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection,
                             desktop::keys::language, text);
    // mainWindow() may be null, which changeLanguage() ignores, so this window is translated
    // either way.
    changeLanguage(mainWindow(), text);
    changeLanguage(this, text);
}

void LanguageWindow::checkForUpdates()
{
    if (m_fetching)
        return; // one update at a time; the first one's answer decides
    // Set before the fetch starts, since an installed function may call `done` before it returns.
    m_fetching = true;
    QPointer<LanguageWindow> self(this);
    auto done = [self](const QByteArray &content) {
        if (!self)
            return;
        // Cleared first, so a receiver of updateChecked() can start another check.
        self->m_fetching = false;
        self->applyUpdate(content);
    };
    const FetchFunction &fetch = fetchFunction();
    if (fetch)
        fetch(updateUrl(), this, done);
    else
        defaultFetch(updateUrl(), this, done);
}

// The marker is looked for in a lower-cased copy, so the tag passes in any mix of capitals, while
// the bytes that get written keep their own case.
void LanguageWindow::applyUpdate(const QByteArray &received)
{
    // Anything that is not a translations file (an error page, nothing at all) changes nothing.
    if (!received.toLower().contains("<translation_items>")) {
        // Said, so the button is not taken for one that does nothing.
        auto *box = new QMessageBox(QMessageBox::NoIcon, branding::productName(),
                                    localization::localized(QStringLiteral("No translations could be fetched from "
                                                                           "%1.  The translations you have stay as "
                                                                           "they are."))
                                        .arg(updateUrl()),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("updateFailed"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so the signal goes out while the box is still showing.
        box->open();
        Q_EMIT updateChecked(false);
        return;
    }
    QByteArray content = received;
    // The marker check has made sure there is a '<'. A UTF-8 byte-order mark gives 3 here, and
    // those three bytes go.
    const qsizetype firstTag = content.indexOf('<');
    if (firstTag > 0)
        content.remove(0, firstTag); // a byte-order mark or other lead-in
    content += "\r\n";
    // Replaced through a temporary file, so a folder that cannot be written keeps the old one.
    const QString path = localization::languageEngine().languageFilePath();
    if (!catalogue::writeFileAtomically(path, content)) {
        Q_EMIT updateChecked(false);
        return;
    }
    // Reads the file again, so new languages can be picked without reopening the window.
    fillLanguageList();
    auto *box = new QMessageBox(QMessageBox::NoIcon, branding::productName(),
                                localization::languageEngine().getMessages(
                                    QStringLiteral("MSG_DOWNLOADED")),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("updateNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    Q_EMIT updateChecked(true);
}

void LanguageWindow::onOk()
{
    close();
}

void LanguageWindow::translateProgram()
{
    openLanguageFile();
}

void LanguageWindow::openLanguageFile()
{
    const QString path = localization::resolveLangFile(
        localization::languageEngine().languageFilePath());
    // With no file to be found, neither the folder nor the note is shown.
    if (path.isEmpty())
        return;
    // The file is XML that a browser would only show: its folder is opened, and the window
    // says what to do with it.
    desktop::execute(QStringLiteral("explore"), QFileInfo(path).absolutePath());
    auto *box = new QMessageBox(QMessageBox::NoIcon, branding::productName(),
                                localization::localized(QStringLiteral("To translate the program, copy a language "
                                                                       "group of Localization.xml in this folder, "
                                                                       "give it your language's name and translate "
                                                                       "the texts between the tags:\n%1"))
                                    .arg(QDir::toNativeSeparators(path)),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("translateNote"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The pointer given at construction turns null when that window is deleted; the search by object
// name covers this as well as a window never given. The result can still be null.
QWidget *LanguageWindow::mainWindow() const
{
    if (m_mainWindow)
        return m_mainWindow;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("Form1"))
            return w;
    }
    return nullptr;
}

} // namespace ui
