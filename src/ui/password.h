#pragma once
// The password window of a protected start, and the stored password. Only a salted,
// slowly derived hash is kept (per-user store, "PasswordHash"); there is no built-in
// password: the first start through this window chooses it.
#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;

namespace ui {

class SplashWindow;

namespace password {
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" for the password and a fresh salt.
QString makeRecord(const QString &password);
// True when the password matches the record; false for a malformed record.
bool matchesRecord(const QString &password, const QString &record);
bool isSet();
void store(const QString &password);
bool verify(const QString &password);
} // namespace password

class PasswordWindow : public QDialog {
    Q_OBJECT
public:
    explicit PasswordWindow(QWidget *parent = nullptr);

    // The window whose start continues (its resumeStart) once the password is right.
    void setFormToShow(SplashWindow *form, int which);
    bool choosing() const { return m_choosing; }

    void accept() override;
    void reject() override;

Q_SIGNALS:
    // The user gave up; the program does not start.
    void startCancelled();

private:
    QPointer<SplashWindow> m_form;
    bool m_choosing = false;
    QLabel *m_prompt = nullptr;
    QLabel *m_message = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirm = nullptr;
};

} // namespace ui
