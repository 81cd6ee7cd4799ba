#pragma once
// Localization.xml: the translations file. It looks like XML but is read by plain,
// case-blind text search for its tags, so hand-edited files with odd indentation, stray
// ">" in texts or several groups of one name still read the same way everywhere.
#include "localization/localizableitem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace localization {

inline const QString kLanguageFileName = QStringLiteral("Localization.xml");
inline const QString kTemplateFileName = QStringLiteral("Localization.txt");

struct LanguageGroup {
    QString name;       // text between <LANGUAGE_NAME> and </LANGUAGE_NAME>
    QString itemsBlock; // text between <TRANSLATION_ITEMS> and </TRANSLATION_ITEMS>
};

// The language groups of a whole file text, in file order.
QList<LanguageGroup> languageGroups(const QString &fileText);
// An items block cut into item lines at CR LF only (a bare LF does not end a line).
QStringList splitItems(const QString &itemsBlock);
// The key of an item line ("" when the line is not an item line).
QString itemKey(const QString &line);
// The text of the first item line whose key equals `key` (case ignored); "" when none.
QString itemValue(const QStringList &lines, const QString &key);

// Reads a whole file as UTF-8; a missing or unreadable file gives "".
QString readUtf8File(const QString &path);

// The file name after the last "/"; "" for "".
QString LangTrimPath(const QString &path);
// The file on disk that `path` names, its name matched without regard to case (an exact
// match wins); "" when there is none.
QString resolveLangFile(const QString &path);
// True when a file of that name (case ignored) exists, hidden files included.
bool LangFileExists(const QString &path);

// Translation keys as the generator writes them (callers compare without case).
QString captionKey(const QString &window, const QString &control);
QString indexedKey(const QString &window, const QString &control, int index);
QString partKey(const QString &window, const LocalizableItem &item, int part);

// The template's parts, every line ending in CR LF.
QString templateHeader();
QString templateItemLine(const QString &key, const QString &text);
QString templateClosing();

struct TemplateMessage {
    QString name;
    QString text;
};
// The whole template for the given windows and registered messages, as UTF-8 bytes.
QByteArray makeTemplateText(const QList<LocalizableWindow> &windows,
                            const QList<TemplateMessage> &messages);

} // namespace localization
