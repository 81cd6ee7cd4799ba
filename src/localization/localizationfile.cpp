/*
 * Reads and writes translation texts by searching for tags, with no XML parser. On the reading
 * side languageGroups() cuts a file's text into groups, splitItems() cuts a group's block into
 * lines, and itemValue() finds the text of a key among them; a missing item and an empty one both
 * come back as "". On the writing side makeTemplateText() joins a header, one line per text and a
 * closing, with the control keys from partKey(). Both sides must agree on CR LF line ends and on
 * one item per line. No function keeps state between calls.
 */
#include "localization/localizationfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace localization {

namespace {
constexpr auto CI = Qt::CaseInsensitive;

// Text between the first `open` and the `close` that follows it; "" when either is missing.
QString between(const QString &text, const QString &open, const QString &close)
{
    const qsizetype start = text.indexOf(open, 0, CI);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from, CI);
    if (end < 0)
        return {};
    return text.mid(from, end - from);
}
} // namespace

QList<LanguageGroup> languageGroups(const QString &fileText)
{
    // Searched for without its closing bracket, because the opening tag can carry an attribute, as
    // the xml:lang one in templateHeader() does.
    static const QString open = QStringLiteral("<LANGUAGE_GROUP");
    static const QString close = QStringLiteral("</LANGUAGE_GROUP>");
    QList<LanguageGroup> groups;
    qsizetype pos = 0;
    while (pos < fileText.size()) {
        const qsizetype start = fileText.indexOf(open, pos, CI);
        if (start < 0)
            break;
        // The closing tag is looked for from the same point as the opening one.
        const qsizetype end = fileText.indexOf(close, pos, CI);
        if (end < 0)
            break; // an unterminated group (a cut-off file) is not a group
        // A closing tag that comes before the next opening one is a stray. Nothing is added and
        // pos moves past it, so the next round finds the same opening tag again, now with the
        // closing tag that follows it.
        if (end > start) {
            const QString group = fileText.mid(start, end - start);
            groups.append({between(group, QStringLiteral("<LANGUAGE_NAME>"),
                                   QStringLiteral("</LANGUAGE_NAME>")),
                           between(group, QStringLiteral("<TRANSLATION_ITEMS>"),
                                   QStringLiteral("</TRANSLATION_ITEMS>"))});
        }
        pos = end + close.size();
    }
    return groups;
}

QStringList splitItems(const QString &itemsBlock)
{
    // split() on an empty string would give a list holding one empty string, not an empty list.
    if (itemsBlock.isEmpty())
        return {};
    return itemsBlock.split(QStringLiteral("\r\n"));
}

QString itemKey(const QString &line)
{
    // Anything before the first "<", such as the indentation, is dropped. In the line for MSG_SKIP
    // the first ">" is then at position 9, so the key is the 8 characters from position 1.
    const qsizetype lt = line.indexOf(u'<');
    if (lt < 0)
        return {};
    const QString item = line.mid(lt);
    const qsizetype gt = item.indexOf(u'>');
    // "<" plus at least two characters before the first ">"
    if (gt < 0 || gt <= 2)
        return {};
    return item.mid(1, gt - 1);
}

QString itemValue(const QStringList &lines, const QString &key)
{
    if (key.isEmpty())
        return {};
    for (const QString &line : lines) {
        if (itemKey(line).compare(key, CI) != 0)
            continue;
        const QString open = u'<' + key + u'>';
        const qsizetype start = line.indexOf(open, 0, CI);
        const qsizetype from = start + open.size();
        const qsizetype end = line.indexOf(QStringLiteral("</") + key + u'>', from, CI);
        // The first line with the key decides: if its closing tag is missing the result is "",
        // even when a later line repeats the key. Other brackets inside the text are kept, since
        // only the key's own closing tag ends it.
        if (start < 0 || end < 0)
            return {};
        return line.mid(from, end - from);
    }
    return {};
}

QString readUtf8File(const QString &path)
{
    QFile f(path);
    // Opened without QIODevice::Text, which would drop the CR that splitItems() needs to find the
    // line ends.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString LangTrimPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString resolveLangFile(const QString &path)
{
    // A path that ends in "/" has no file name and gives "" before the folder is searched.
    const QString name = LangTrimPath(path);
    if (name.isEmpty())
        return {};
    const QFileInfo exact(path);
    if (exact.isFile())
        return exact.filePath();
    const QDir dir = exact.dir();
    if (!dir.exists())
        return {};
    // Sorting by name makes the choice repeatable when several files differ only in case: the
    // first in the list is taken.
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, CI) == 0)
            return dir.filePath(entry);
    }
    return {};
}

bool LangFileExists(const QString &path)
{
    return !resolveLangFile(path).isEmpty();
}

QString captionKey(const QString &window, const QString &control)
{
    return window + u'_' + control;
}

QString indexedKey(const QString &window, const QString &control, int index)
{
    // No separator stands before the number: optMode with index 2 in window frmMain gives
    // frmMain_optMode2. An index of -1 gives the same key as 0.
    return window + u'_' + control + QString::number(index < 0 ? 0 : index);
}

QString partKey(const QString &window, const LocalizableItem &item, int part)
{
    // part counts from 0 but the keys count from 1, so the first tab of tabMain in frmMain is
    // frmMain_tabMain_TABS1. The kinds with a single text ignore part.
    switch (item.kind) {
    case ControlKind::Label:
    case ControlKind::CommandButton:
    case ControlKind::SkinLabel:
    case ControlKind::Frame:
    case ControlKind::CheckBox:
        return captionKey(window, item.name);
    case ControlKind::TabStrip:
        return captionKey(window, item.name) + QStringLiteral("_TABS") + QString::number(part + 1);
    case ControlKind::ListView:
        return captionKey(window, item.name) + QStringLiteral("_COL") + QString::number(part + 1);
    case ControlKind::OptionButton:
    case ControlKind::Menu:
        return indexedKey(window, item.name, item.index);
    case ControlKind::Other:
        break;
    }
    return {};
}

QString templateHeader()
{
    // The header leaves XML_DIZ_INFO, LANGUAGE_GROUP and TRANSLATION_ITEMS open; the item lines
    // follow, and templateClosing() ends the three in reverse order.
    const QString crlf = QStringLiteral("\r\n");
    QString h;
    h += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + crlf;
    h += QStringLiteral("<XML_DIZ_INFO>") + crlf;
    h += QStringLiteral("\t<LOCALIZATION_FILE_INFO>") + crlf;
    h += QStringLiteral("\t\t<LOCALIZATION_FILE_VERSION>1.0</LOCALIZATION_FILE_VERSION>") + crlf;
    h += QStringLiteral("\t</LOCALIZATION_FILE_INFO>") + crlf;
    h += QStringLiteral("<LANGUAGE_GROUP xml:lang=\"en\">") + crlf;
    h += QStringLiteral("\t<LANGUAGE_NAME>English</LANGUAGE_NAME>") + crlf;
    h += QStringLiteral(
             "\t<DESCRIPTION>This file contains various translations of program buttons, "
             "messages and menus in XML format.  The original document was created using "
             "translation software, and may sound strange when read by people.  We invite you "
             "to make modifications to existing languages and translate new languages.  Please "
             "send them to us so that we can update this file and make your translation "
             "available to all users.  Our current email address is located on our homepage "
             "which can be visited through the software or our program folder on your Start "
             "Menu.  Before making changes to a localization file please use the program to "
             "download the most recent localization file using the 'Check for Language "
             "Updates' button in the Languages window.</DESCRIPTION>") +
         crlf;
    h += QStringLiteral("\t<TRANSLATION_ITEMS>") + crlf;
    return h;
}

QString templateItemLine(const QString &key, const QString &text)
{
    // The text goes in unescaped, just as itemValue() gives it back undecoded. It must hold no CR
    // LF, because splitItems() would cut the item there.
    return QStringLiteral("\t\t<") + key + u'>' + text + QStringLiteral("</") + key +
           QStringLiteral(">\r\n");
}

QString templateClosing()
{
    return QStringLiteral("\t</TRANSLATION_ITEMS>\r\n</LANGUAGE_GROUP>\r\n</XML_DIZ_INFO>\r\n");
}

QByteArray makeTemplateText(const QList<LocalizableWindow> &windows,
                            const QList<TemplateMessage> &messages)
{
    QString out = templateHeader();
    for (const LocalizableWindow &w : windows) {
        for (const LocalizableItem &item : w.items) {
            // partKey() gives "" for this kind, which would otherwise be written as a line without
            // a key.
            if (item.kind == ControlKind::Other)
                continue;
            const bool perPart =
                item.kind == ControlKind::TabStrip || item.kind == ControlKind::ListView;
            // A tab strip or list view without texts writes no line, while a caption control
            // without one writes a line with an empty text, so its key still appears in the
            // template.
            const qsizetype parts = perPart ? item.texts.size() : 1;
            for (qsizetype i = 0; i < parts; ++i) {
                const QString text = i < item.texts.size() ? item.texts.at(i) : QString();
                out += templateItemLine(partKey(w.name, item, int(i)).toUpper(), text);
            }
        }
    }
    for (const TemplateMessage &m : messages)
        out += templateItemLine(m.name.toUpper(), m.text);
    out += templateClosing();
    return out.toUtf8();
}

} // namespace localization
