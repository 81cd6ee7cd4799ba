#pragma once
// One language group of a translations file, as the tests write them: CR LF lines, the
// items indented under TRANSLATION_ITEMS. `attributes` goes into the opening tag.
#include <QByteArray>
#include <QList>

inline QByteArray languageGroup(const QByteArray &name, const QList<QByteArray> &items,
                                const QByteArray &attributes = QByteArray())
{
    QByteArray g = "<LANGUAGE_GROUP" + (attributes.isEmpty() ? QByteArray() : " " + attributes) +
                   ">\r\n\t<LANGUAGE_NAME>" + name + "</LANGUAGE_NAME>\r\n\t<TRANSLATION_ITEMS>\r\n";
    for (const QByteArray &i : items)
        g += "\t\t" + i + "\r\n";
    return g + "\t</TRANSLATION_ITEMS>\r\n</LANGUAGE_GROUP>\r\n";
}
