/*
 * Keeps a start-up password as a salted PBKDF2 record in the per-user settings and runs the dialog
 * that chooses or asks for it. The dialog looks once, when built, whether a record exists, and
 * that decides between choosing and checking. Accepting either stores a new record or derives a
 * hash from the typed text with the stored salt and iteration count and compares the two. Success
 * closes the dialog and then resumes the start of the window given earlier; cancelling emits a
 * signal instead.
 */
#include "ui/password.h"

#include "branding.h"
#include "desktop/settings.h"
#include "ui/splash.h"
#include "ui/startup.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace ui {
namespace password {
namespace {

// Written into each new record, and checking uses the record's own count, so changing this leaves
// existing records valid.
constexpr int kIterations = 120000;
// In bytes, and not part of the record: with another value here, matchesRecord rejects every hash
// stored at the old length.
constexpr int kKeyLength = 32;
const QString kRecordKey = QStringLiteral("PasswordHash");

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt, iterations, kKeyLength);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // The loop below indexes b by a's length, so the sizes must agree first.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of every pair: 0x41 against 0x43 leaves 0x02, which later equal
    // bytes cannot clear.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString makeRecord(const QString &password)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    // The salt becomes 32 hex digits and the hash 64. Neither they nor the count can contain '$',
    // so splitting on it gives exactly four parts.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(derive(password, salt, kIterations).toHex()));
}

bool matchesRecord(const QString &password, const QString &record)
{
    const QStringList parts = record.split('$');
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[3].toLatin1());
    // fromHex skips characters that are not hex digits instead of failing, so damaged text shows
    // up here as a wrong length.
    if (salt.isEmpty() || hash.size() != kKeyLength)
        return false;
    return sameBytes(derive(password, salt, iterations), hash);
}

bool isSet()
{
    return !desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                    kRecordKey, QString())
                .isEmpty();
}

void store(const QString &password)
{
    desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, kRecordKey,
                             makeRecord(password));
}

// With nothing stored the record is empty, splits into a single part and matches no password.
bool verify(const QString &password)
{
    return matchesRecord(password, desktop::getUserSetting(branding::productName(),
                                                           desktop::kSettingsSection,
                                                           kRecordKey, QString()));
}

} // namespace password

PasswordWindow::PasswordWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName("frmPassword");
    setWindowTitle(branding::productName());
    setWindowIcon(productIcon());
    m_choosing = !password::isSet();

    auto *layout = new QVBoxLayout(this);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName("lblPrompt");
    m_prompt->setWordWrap(true);
    m_prompt->setText(m_choosing ? "Choose the password that will be asked for every time "
                                       + branding::productName() + " starts."
                                 : "Enter your password to start " + branding::productName()
                                       + ".");
    layout->addWidget(m_prompt);

    auto *form = new QFormLayout;
    m_password = new QLineEdit(this);
    m_password->setObjectName("txtPassword");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow("Password:", m_password);
    m_confirm = new QLineEdit(this);
    m_confirm->setObjectName("txtConfirm");
    m_confirm->setEchoMode(QLineEdit::Password);
    // The field exists in both modes; outside the form layout it must be hidden, or it would show
    // as a stray child of the dialog.
    if (m_choosing)
        form->addRow("Confirm:", m_confirm);
    else
        m_confirm->hide();
    layout->addLayout(form);

    m_message = new QLabel(this);
    m_message->setObjectName("lblMessage");
    m_message->setStyleSheet("color: #b00020;");
    layout->addWidget(m_message);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordWindow::reject);
    layout->addWidget(buttons);
    setMinimumWidth(twips(5400));
}

void PasswordWindow::setFormToShow(SplashWindow *form, int)
{
    m_form = form;
}

// Each early return skips QDialog::accept, so the dialog stays open for another try.
void PasswordWindow::accept()
{
    const QString text = m_password->text();
    if (m_choosing) {
        if (text.isEmpty()) {
            m_message->setText("The password may not be empty.");
            return;
        }
        if (text != m_confirm->text()) {
            m_message->setText("The two passwords do not match.");
            m_confirm->clear();
            m_confirm->setFocus();
            return;
        }
        password::store(text);
    } else if (!password::verify(text)) {
        m_message->setText("Incorrect password.");
        m_password->clear();
        m_password->setFocus();
        return;
    }
    // The dialog finishes before the start resumes; m_form is a QPointer, null if that window has
    // been destroyed meanwhile.
    QDialog::accept();
    if (m_form)
        m_form->resumeStart();
}

// Escape and closing the window also arrive here through QDialog, not only the Cancel button.
void PasswordWindow::reject()
{
    QDialog::reject();
    Q_EMIT startCancelled();
}

} // namespace ui
