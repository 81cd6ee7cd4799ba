#include "branding.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(branding::productName());
    QLabel label(branding::productName());
    label.show();
    return app.exec();
}
