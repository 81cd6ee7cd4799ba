#pragma once
// frmAbout: product name, version, owner and web site; a click on the web site opens it.
#include <QDialog>

class QLabel;

namespace ui {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget *parent = nullptr);

    // The header's picture.
    static QPixmap headerPicture(int side);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_lblWebsite = nullptr;
};

} // namespace ui
