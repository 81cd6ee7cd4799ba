/*
 * Translates the texts of windows and the program's own messages from a language file, and writes
 * a template file listing them. ChangeLanguage loads the items of one language, looks up every
 * part of the window's controls and then every message, and writes back what it finds. An empty
 * lookup means "no translation" throughout and leaves the present text alone. Messages sit in
 * slots filled by setMessage, and languageEngine() gives out one shared engine with the standard
 * messages already registered.
 */
#include "localization/languages.h"
#include "localization/programtexts.h"

#include "branding.h"
#include "desktop/datafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace localization {

namespace {
constexpr auto CI = Qt::CaseInsensitive;

QString raiseFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}
} // namespace

clsLanguages::clsLanguages()
    : m_productName(branding::productName()), m_companyName(branding::companyName()),
      m_website(branding::productWebsite())
{
}

QString clsLanguages::programFolder() const
{
    // A folder given through setProgramFolder goes before the search below.
    if (!m_programFolder.isEmpty())
        return m_programFolder;
    // Beside the program, else where the installation keeps its data files.
    const QString shipped = desktop::dataFile(kLanguageFileName);
    if (!shipped.isEmpty())
        return QFileInfo(shipped).absolutePath();
    return QCoreApplication::applicationDirPath();
}

void clsLanguages::setProgramFolder(const QString &folder) { m_programFolder = folder; }

QString clsLanguages::languageFilePath() const
{
    const QString path = programFolder() + u'/' + kLanguageFileName;
    const QString onDisk = resolveLangFile(path);
    // Falls back to the plain path, so the caller gets a file name to work with even when nothing
    // was found.
    return onDisk.isEmpty() ? path : onDisk;
}

QString clsLanguages::templateFilePath() const
{
    return programFolder() + u'/' + kTemplateFileName;
}

void clsLanguages::setBranding(const QString &productName, const QString &companyName,
                               const QString &website)
{
    m_productName = productName;
    m_companyName = companyName;
    m_website = website;
}

void clsLanguages::setMessage(const QString &name, const QString &text)
{
    // Slots fill from the front and are never emptied here, so the first unused one marks the end.
    // A name set twice takes a second slot; the first stays in place.
    for (MessageSlot &slot : m_messages) {
        if (!slot.used) {
            slot = {name, text, true};
            return;
        }
    }
}

QString clsLanguages::getMessages(const QString &name) const
{
    for (const MessageSlot &slot : m_messages) {
        // Nothing used can follow an unused slot. With equal names the earliest slot answers.
        if (!slot.used)
            break;
        if (slot.name.compare(name, CI) == 0)
            return raiseFirst(slot.text);
    }
    return {};
}

void clsLanguages::loadLanguageItems(const QString &language)
{
    // Records the language asked for, before it is known whether the file holds it. When
    // ChangeLanguage falls back, this becomes "English".
    m_currentLanguage = language;
    const QString path = resolveLangFile(programFolder() + u'/' + kLanguageFileName);
    if (path.isEmpty())
        return;
    const QList<LanguageGroup> groups = languageGroups(readUtf8File(path));
    for (const LanguageGroup &g : groups) {
        if (g.name.compare(language, CI) == 0) {
            // Only a matching group replaces the items; a missing file or an unknown language
            // leaves those of an earlier call loaded.
            m_languageItems = splitItems(g.itemsBlock);
            return;
        }
    }
}

QString clsLanguages::lookupTranslation(const QString &key) const
{
    if (!m_languageItems)
        return {};
    QString value = itemValue(*m_languageItems, key);
    // Placeholders are filled in before the first letter is raised, so a text may begin with one:
    // "[ProgramName] is ready" with the name "demo" gives "Demo is ready".
    value.replace(QStringLiteral("[ProgramName]"), m_productName, CI);
    value.replace(QStringLiteral("[CompanyName]"), m_companyName, CI);
    value.replace(QStringLiteral("[Website]"), m_website, CI);
    return raiseFirst(value);
}

void clsLanguages::ChangeLanguage(LocalizableWindow &window, const QString &language)
{
    loadLanguageItems(language);
    // No items at all, or just a single one, does not count as a translation, and English is
    // loaded instead.
    if (!m_languageItems || m_languageItems->size() == 1)
        loadLanguageItems(QStringLiteral("English"));

    for (LocalizableItem &item : window.items) {
        // Sends one translated part to the control and keeps item.texts in step with it. A part
        // right after the last is appended; one further on is not stored, so the list gets no
        // gaps.
        auto apply = [&](int part) {
            const QString text = lookupTranslation(partKey(window.name, item, part));
            if (text.isEmpty())
                return;
            if (item.setText)
                item.setText(part, text);
            if (part < item.texts.size())
                item.texts[part] = text;
            else if (part == item.texts.size())
                item.texts.append(text);
        };
        switch (item.kind) {
        case ControlKind::Label:
        case ControlKind::CommandButton:
        case ControlKind::SkinLabel:
        case ControlKind::Frame:
        case ControlKind::CheckBox:
        case ControlKind::OptionButton:
            // These kinds have a single text, part 0.
            apply(0);
            if (item.repaint)
                item.repaint();
            break;
        case ControlKind::Menu:
            apply(0);
            break;
        case ControlKind::TabStrip:
        case ControlKind::ListView:
            // One lookup per existing text. Within this range apply() replaces and never appends,
            // so the loop's bound stays put.
            for (int i = 0; i < item.texts.size(); ++i) {
                apply(i);
                if (item.repaint)
                    item.repaint();
            }
            break;
        case ControlKind::Other:
            break;
        }
    }

    // Messages belong to no window, so they are translated on each call. The lookup goes by the
    // slot's name, which does not change, so switching languages repeatedly works although the
    // text is overwritten.
    for (MessageSlot &slot : m_messages) {
        if (!slot.used)
            continue;
        const QString text = lookupTranslation(slot.name);
        if (!text.isEmpty())
            slot.text = text;
    }
}

void clsLanguages::ChangeLanguageMDI(LocalizableWindow &window, const QString &language)
{
    ChangeLanguage(window, language);
}

bool clsLanguages::makeLocalizationFile(const QList<LocalizableWindow> &windows) const
{
    QList<TemplateMessage> messages;
    for (const MessageSlot &slot : m_messages) {
        if (!slot.used)
            break;
        // Takes the texts as they now stand: after a ChangeLanguage these are the translated ones
        // where a translation was found.
        messages.append({slot.name, slot.text});
    }
    const QByteArray bytes = makeTemplateText(windows, messages);
    const QString path = templateFilePath();
    const QString existing = resolveLangFile(path);
    // If the file found has a path other than `path`, opening `path` for writing would leave it
    // lying beside the new one.
    if (!existing.isEmpty())
        QFile::remove(existing);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write or a failed flush counts as failure, so true means all bytes were handed to
    // the system.
    return f.write(bytes) == bytes.size() && f.flush();
}

clsLanguages &languageEngine()
{
    // Built on the first call and never deleted, so it can still be used while other static
    // objects are destroyed at exit. Registering inside the initializer makes it happen once,
    // before any caller sees the engine.
    static clsLanguages *engine = [] {
        auto *e = new clsLanguages;
        registerStandardMessages(*e);
        return e;
    }();
    return *engine;
}

// Gives each message its English text, which stands until a translation replaces it. Call it once
// per engine: setMessage adds without looking for the name, so a second call would use up another
// set of slots.
void registerStandardMessages(clsLanguages &engine)
{
    engine.setMessage(QStringLiteral("MSG_TITLELANGUAGE"), QStringLiteral("Language Selection"));
    engine.setMessage(QStringLiteral("MSG_DOWNLOADED"),
                      QStringLiteral("The latest translations have been downloaded and are "
                                     "ready to use."));
    for (const ProgramText &t : programTexts())
        engine.setMessage(QLatin1String(t.key), QString::fromUtf8(t.english));
}

} // namespace localization
