#pragma once
// frmLanguage: choose the language of the program's texts, fetch the newest translations
// file from the update server, or open the translations file for editing.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QFrame;

namespace ui {

class LanguageWindow : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` is the window translated together with this one when a language is
    // chosen; when null, the top-level window named "Form1" is used. The window deletes
    // itself when closed, so create it with new.
    explicit LanguageWindow(QWidget *mainWindow = nullptr, QWidget *parent = nullptr);

    static QString chooseLanguageText() { return QStringLiteral("Choose Language Here"); }

    // Address the updates come from, without the product number; the build's by default.
    void setUpdateBaseUrl(const QString &baseUrl) { m_updateBaseUrl = baseUrl; }
    QString updateUrl() const;

    // Fetches a whole resource as text and hands it to `done` (empty on failure). The
    // continuation is dropped when `context` is gone.
    using FetchFunction = std::function<void(const QString &url, QObject *context,
                                             std::function<void(const QByteArray &)> done)>;
    static FetchFunction setFetchFunction(FetchFunction fn);

    void fillLanguageList();
    void openLanguageFile();

    QComboBox *combo() const { return m_combo1; }

Q_SIGNALS:
    // After "Check for language updates": whether the file was replaced.
    void updateChecked(bool replaced);

public Q_SLOTS:
    void onComboClicked();      // Combo1: a language picked from the list
    void checkForUpdates();     // Command1
    void onOk();                // Command2
    void translateProgram();    // Command3

private:
    void load();
    void applyUpdate(const QByteArray &content);
    QWidget *mainWindow() const;

    QPointer<QWidget> m_mainWindow;
    QString m_updateBaseUrl;
    bool m_fetching = false;
    QLabel *m_label1 = nullptr;
    QComboBox *m_combo1 = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QPushButton *m_command3 = nullptr;
    QFrame *m_line1 = nullptr;
};

} // namespace ui
