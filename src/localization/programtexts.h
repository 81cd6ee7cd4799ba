#pragma once
// The program's own texts besides the windows' captions: statuses, list states, message
// boxes, the status line and the channel panels. Each has a message name, so a language of
// Localization.xml translates it like a caption; the engines below the windows keep writing
// English (the command line shows that), and the windows show it through localized().
#include <QString>
#include <QStringList>
#include <vector>

namespace localization {

struct ProgramText {
    const char *key;     // the message name, MSG_...
    const char *english; // "\n" written as a backslash and an n, so an item stays one line
};

// Every program text, in the order the template lists them.
const std::vector<ProgramText> &programTexts();

// The current language's wording of `english`: one of the program's texts, or a text made
// from one of them with its %1, %2... filled in (the parts keep what they were). Line breaks
// come out as "\n". A text that is none of them comes back as it was, and is remembered
// unless `remember` is false (texts that may be data: a path, a figure).
QString localized(const QString &english, bool remember = true);
// The same for one text given by its message name, with %1... left for the caller.
QString programText(const char *key);
// Texts given to localized() that are none of the program's, for the test of translation
// coverage; clearUnknownTexts() starts a new list.
QStringList unknownTexts();
void clearUnknownTexts();

} // namespace localization
