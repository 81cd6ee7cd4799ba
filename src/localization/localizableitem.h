#pragma once
// A window as the language engine sees it: its name and its controls in the window's own
// order, each with the texts it can show and a way to replace them. The desktop windows
// build this from their widgets (ui/localizewindow.h); the engine itself knows no widgets.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace localization {

// The kinds of control that carry translatable text. Anything else is passed over.
enum class ControlKind {
    Other,
    Label,
    CommandButton,
    SkinLabel,
    Frame,
    CheckBox,
    TabStrip,     // one text per tab
    ListView,     // one text per column header
    OptionButton, // keyed with its index
    Menu,         // keyed with its index, 0 outside an array
};

struct LocalizableItem {
    ControlKind kind = ControlKind::Other;
    QString name;
    int index = -1; // position in a control array; -1 when the control is not in one
    // The caption (one element), or the tab captions / column header texts in order.
    QStringList texts;
    // Replaces text number `part` (0-based, 0 for a caption). May be empty for a read-only
    // item; a setter that cannot apply a text simply does nothing.
    std::function<void(int part, const QString &text)> setText;
    // Asks the control to show its new text; may be empty.
    std::function<void()> repaint;
};

struct LocalizableWindow {
    QString name;
    QList<LocalizableItem> items;
};

} // namespace localization
