#pragma once
// The language engine: loads one language's items from Localization.xml, looks up
// translations (with the product's names filled in), applies them to a window's controls,
// and keeps the named messages whose texts follow the chosen language.
#include "localization/localizableitem.h"
#include "localization/localizationfile.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace localization {

class clsLanguages {
public:
    static constexpr int kMessageSlots = 221;
    struct MessageSlot {
        QString name;
        QString text;
        bool used = false;
    };

    clsLanguages();

    // Folder holding Localization.xml and Localization.txt: the one set here, else the folder
    // where the program's data files hold Localization.xml, else the program's own folder.
    QString programFolder() const;
    void setProgramFolder(const QString &folder);
    // Path of Localization.xml in the program's folder (the name on disk, whatever its case,
    // when the file exists).
    QString languageFilePath() const;
    QString templateFilePath() const;

    // Values put in for [ProgramName], [CompanyName] and [Website]; the build's by default.
    void setBranding(const QString &productName, const QString &companyName,
                     const QString &website);

    // Name of the language most recently asked for by a load; "" before the first one.
    QString currentLanguage() const { return m_currentLanguage; }
    // The item lines of the loaded language; empty optional before the first successful load.
    const std::optional<QStringList> &languageItems() const { return m_languageItems; }
    const std::array<MessageSlot, kMessageSlots> &messageTable() const { return m_messages; }

    void setMessage(const QString &name, const QString &text);
    QString getMessages(const QString &name) const;

    // Loads `language` (English when nothing usable was ever loaded) and gives every control
    // of the window and every registered message its translation, where one exists.
    void ChangeLanguage(LocalizableWindow &window, const QString &language);
    // The same for a multiple-document frame window; the program has none.
    void ChangeLanguageMDI(LocalizableWindow &window, const QString &language);

    void loadLanguageItems(const QString &language);
    QString lookupTranslation(const QString &key) const;

    // Writes Localization.txt (the English template) for the given windows, loaded but not
    // shown, and the registered messages. Returns false when the file could not be written.
    bool makeLocalizationFile(const QList<LocalizableWindow> &windows) const;
    bool LangFileExists(const QString &path) const { return localization::LangFileExists(path); }
    QString LangTrimPath(const QString &path) const { return localization::LangTrimPath(path); }
    // The languages are listed by the language window; this is kept for callers of the class.
    QString ListLanguages() const { return {}; }

private:
    QString m_programFolder;
    QString m_productName;
    QString m_companyName;
    QString m_website;
    QString m_currentLanguage;
    std::optional<QStringList> m_languageItems;
    std::array<MessageSlot, kMessageSlots> m_messages;
};

// The program's one engine, created on first use with the standard messages registered.
clsLanguages &languageEngine();
// Registers the messages the program's windows ask for, with their English texts.
void registerStandardMessages(clsLanguages &engine);

} // namespace localization
