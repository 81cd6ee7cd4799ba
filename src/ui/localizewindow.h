#pragma once
// Bridges the desktop windows and the language engine: describes a window's widgets as
// localizable items (keys come from the window's and the controls' objectName), applies a
// language to a window, and writes the translation template for every window.
#include "localization/localizableitem.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace ui {

// The window's controls in its own order (creation order, depth first), with setters that
// write straight into the widgets:
//   QLabel showing text "Label"; QPushButton/QToolButton "CommandButton"; QGroupBox
//   "Frame"; QCheckBox "CheckBox"; QRadioButton "OptionButton"; QTabWidget "TabStrip";
//   QTreeView/QTableView "ListView" (its column headers, kept by the model, which must
//   accept setHeaderData); a QAction in a menu "Menu".
// Controls without an objectName are left out. The walk looks through plain containers
// (group boxes, tab pages, bare QWidget/QFrame, splitters, scroll areas, tool
// bars, and widgets with the property "localizeChildren" set); the inner parts of any other
// widget (the download control's or a status bar's panels) keep their texts. Controls that share an
// objectName form an array: their index is their position among them, unless the widget
// carries an int property "controlIndex".
localization::LocalizableWindow describeWindow(QWidget *window);

// languageEngine().ChangeLanguage on a live window.
void changeLanguage(QWidget *window, const QString &language);
// A window opened after a language was chosen shows that language too.
void applyCurrentLanguage(QWidget *window);

// Further windows for the template (the program's own windows are always there): each
// factory builds one window, loaded but not shown; the caller owns and deletes it.
using WindowFactory = std::function<QWidget *()>;
void registerLocalizableWindow(const WindowFactory &factory);
// Builds every window of the program, then the registered ones, none shown.
QList<QWidget *> loadAllWindows();

// Writes Localization.txt for all windows into `folder` (the program's folder when empty),
// prints its path on standard output and returns 0; prints the reason on standard error and
// returns 1 when the file could not be written. Needs a QApplication.
int runLocalizationTemplate(const QString &folder = QString());

} // namespace ui
