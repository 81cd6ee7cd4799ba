#pragma once
// frmSplash: the start-up window. It decides between a silent start, the password window
// and the visible splash, waits 75 ticks of a 2 ms timer, then loads and shows the main
// window and hides itself.
#include "ui/password.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

namespace ui {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the main window when the splash time is over (the window is not shown yet).
    using MainWindowFactory = std::function<QWidget *()>;

    explicit SplashWindow(MainWindowFactory factory, QWidget *parent = nullptr);
    ~SplashWindow() override;

    // The splash's load: silent start, password window or resumeStart.
    void start();
    // Continues the start: reads the branding values and starts the splash timer.
    void resumeStart();

    bool silentStart() const { return m_silent; }
    QWidget *mainWindow() const { return m_mainWindow; }
    PasswordWindow *passwordWindow() const { return m_password; }
    // The splash's own picture, drawn from the branding values.
    static QPixmap picture(const QSize &size);

Q_SIGNALS:
    void mainWindowShown(QWidget *mainWindow);

private:
    void timer2Tick();

    MainWindowFactory m_factory;
    QLabel *m_image1 = nullptr;
    QTimer m_timer2;
    qint16 m_intTemp = 0;
    bool m_silent = false;
    QString m_productName;
    QPointer<QWidget> m_mainWindow;
    QPointer<PasswordWindow> m_password;
};

} // namespace ui
