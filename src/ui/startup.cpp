#include "ui/startup.h"
#include "ui/languagewindow.h"

#include "branding.h"
#include "localization/languages.h"
#include "catalogue/messages.h"
#include "desktop/settings.h"
#include "desktop/help.h"
#include "desktop/execute.h"
#include "localization/programtexts.h"
#include "ui/about.h"
#include "ui/localizewindow.h"
#include "ui/mainwindow.h"
#include "ui/password.h"
#include "ui/splash.h"

#include <QApplication>
#include <QPalette>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QWidget>

// The icons live in the UI library's resources; a static library needs them registered.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace ui {

int twips(int value)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(value * dpi / 1440.0);
}

QIcon productIcon(const QString &resourceName)
{
    static bool registered = (registerResources(), true);
    Q_UNUSED(registered);
    if (resourceName != QLatin1String("AAA"))
        return QIcon();
    static const QIcon icon = [] {
        QIcon result;
        QSvgRenderer renderer(QStringLiteral(":/icons/product.svg"));
        if (!renderer.isValid())
            return result;
        for (int side : {32, 48, 64, 128}) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, side, side));
            painter.end();
            result.addPixmap(QPixmap::fromImage(image));
        }
        return result;
    }();
    return icon;
}

void setWindowIcons(QWidget *window, const QString &resourceName, bool ownerToo)
{
    const QIcon icon = productIcon(resourceName);
    if (icon.isNull() || !window)
        return;
    if (ownerToo) {
        QWidget *owner = window;
        while (owner->parentWidget())
            owner = owner->parentWidget();
        owner->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    window->setWindowIcon(icon);
}

void installPermissionMessageBox()
{
    desktop::setPermissionQuestion([](const QString &caption, const QString &text) {
        QMessageBox box(QMessageBox::Warning, caption, text,
                        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        box.setWindowIcon(productIcon());
        switch (box.exec()) {
        case QMessageBox::Retry:
            return desktop::PermissionAnswer::Retry;
        case QMessageBox::Ignore:
            return desktop::PermissionAnswer::Ignore;
        default:
            return desktop::PermissionAnswer::Abort;
        }
    });
}

} // namespace ui

namespace ui {

int runDesktopApp(QApplication &app, const std::function<QWidget *()> &mainWindowFactory)
{
    app.setApplicationName(branding::productName());
    // No display name: the window manager would add it to every title ("… by Tollbrook —
    // Tollbrook Downloader"), and the titles name the product already.
    app.setWindowIcon(productIcon());
    installPermissionMessageBox();

    SplashWindow splash([mainWindowFactory]() -> QWidget * {
        QWidget *main = mainWindowFactory();
        setWindowIcons(main, QStringLiteral("AAA"), true);
        return main;
    });
    // Between the password window and the main window no window is visible; the program
    // ends with its main window, or when the password window is closed without a password.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&splash, &SplashWindow::mainWindowShown, &app,
                     [&app] { app.setQuitOnLastWindowClosed(true); });
    splash.start();
    if (PasswordWindow *password = splash.passwordWindow())
        QObject::connect(password, &PasswordWindow::startCancelled, &app, &QApplication::quit);
    const int code = app.exec();
    delete splash.mainWindow();
    return code;
}

} // namespace ui

namespace ui {

void applySavedLanguage(QWidget *window)
{
    const QString language = desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                                     desktop::keys::language, QString());
    if (!language.isEmpty() && language != QLatin1String("English"))
        changeLanguage(window, language);
}

namespace {
// Qt before 6.5 does not follow a desktop's dark preference: TB_PALETTE=dark asks for the
// dark palette of the Fusion style instead.
void applyPaletteChoice(QApplication &app)
{
    if (qgetenv("TB_PALETTE") != "dark")
        return;
    app.setStyle(QStringLiteral("Fusion"));
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x7a, 0xb4, 0xff));
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    app.setPalette(p);
}
} // namespace

int runDesktopApp(QApplication &app)
{
    applyPaletteChoice(app);
    // The chosen language from the first window on (the splash's line, message boxes).
    const QString language = desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                                     desktop::keys::language, QString());
    if (!language.isEmpty() && language != QLatin1String("English")) {
        localization::LocalizableWindow none;
        localization::languageEngine().ChangeLanguage(none, language);
    }
    return runDesktopApp(app, makeMainWindow);
}

QWidget *makeMainWindow()
{
    auto *window = new MainWindow;
    installMessageBoxes(window);
    window->applyWindowIcons = [](QWidget *w) { setWindowIcons(w, QStringLiteral("AAA"), true); };
    window->openHelp = [] {
        if (!desktop::openHelp())
            catalogue::showMessage(QStringLiteral("The manual (Help.html) could not be found next to the "
                                                  "program or in its data folders.  Please reinstall the "
                                                  "program to get it back."));
    };
    window->openWebsite = [] { desktop::launchWebsite(); };
    // The manual that could not be opened at the first start is a note, not a box.
    desktop::setOpenNoteHandler([guard = QPointer<MainWindow>(window)](const QString &note) {
        if (guard)
            guard->statusBar()->showMessage(localization::localized(note), 60000);
    });
    window->openLanguages = [window] {
        auto *languages = new LanguageWindow(window);
        setWindowIcons(languages, QStringLiteral("AAA"), false);
        languages->show();
    };
    QPointer<AboutBox> about;
    window->openAbout = [window, about]() mutable {
        // One about box at a time, beside the main window, never blocking it.
        if (!about) {
            about = new AboutBox(window);
            about->setAttribute(Qt::WA_DeleteOnClose);
            applyCurrentLanguage(about);
        }
        about->show();
        about->raise();
        about->activateWindow();
    };
    // The load runs now, so the first-run help that follows it comes before the window
    // is first shown; the window then opens maximized.
    window->load();
    applySavedLanguage(window);
    window->setWindowState(Qt::WindowMaximized);
    return window;
}

} // namespace ui
