#include "app/cli.h"
#include "branding.h"
#include "ui/mainwindow.h"
#include "ui/startup.h"

#include <QApplication>

// The desktop program: the main window, maximized.
int runDesktop(QApplication &app)
{
    return ui::runDesktopApp(app);
}

int main(int argc, char **argv)
{
    // Commands run without a display: no QApplication for them.
    if (cli::isCommandLine(argc, argv))
        return cli::runCommandLine(argc, argv);
    QApplication app(argc, argv);
    app.setApplicationName(branding::productName());
    return runDesktop(app);
}
