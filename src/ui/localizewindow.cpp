/*
 * Turns live windows into lists of named, translatable items, used both to change the language on
 * screen and to write the translation template. describeWindow() sends a Walker through a window's
 * children and actions; each item carries its current texts and a closure that writes a new text
 * back to the same control. changeLanguage() passes a fresh description to the language engine,
 * while runLocalizationTemplate() creates the windows, describes them and has the engine write the
 * file. Windows registered as factories join the built-in ones in loadAllWindows().
 */
#include "ui/localizewindow.h"

#include "localization/languages.h"
#include "ui/about.h"
#include "ui/languagewindow.h"
#include "ui/mainwindow.h"
#include "ui/password.h"
#include "ui/siteeditor.h"
#include "ui/splash.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMovie>
#include <QPicture>
#include <QMenu>
#include <algorithm>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <cstdio>
#include <typeinfo>

using localization::ControlKind;
using localization::LocalizableItem;
using localization::LocalizableWindow;

namespace ui {

namespace {

// Names starting with qt_ are given by Qt to inner parts of its own widgets, such as a tool bar's
// extension button; these and unnamed objects yield no item.
bool isNamed(const QObject *o)
{
    const QString n = o->objectName();
    return !n.isEmpty() && !n.startsWith(QLatin1String("qt_"));
}

// The window's controls sit in plain containers (group boxes, tab pages, bare widgets and
// frames, splitters, scroll areas, tool bars). A status bar's panels are its own. Any other widget with children is a component of
// its own (the download control, a combo box): its inner parts are not the window's. A
// container of the program's own class can ask to be looked through with the property
// "localizeChildren".
bool isContainer(const QWidget *w)
{
    if (w->property("localizeChildren").toBool())
        return true;
    // qobject_cast also accepts classes derived from these two.
    if (qobject_cast<const QGroupBox *>(w) || qobject_cast<const QTabWidget *>(w))
        return true;
    // An exact comparison, not a cast: QLabel derives from QFrame and a combo box from QWidget,
    // and a cast would open them up as containers.
    const std::type_info &type = typeid(*w);
    return type == typeid(QWidget) || type == typeid(QFrame) || type == typeid(QSplitter) ||
           type == typeid(QScrollArea) || type == typeid(QStackedWidget) ||
           type == typeid(QToolBar) || type == typeid(QDockWidget);
}

// Good for one window: the seen sets and the counters build up over the walk, so a second window
// needs a new Walker. The description it fills is held by reference and must outlive it.
class Walker {
public:
    explicit Walker(LocalizableWindow &out) : m_out(out) {}

    void walkChildren(QObject *parent)
    {
        for (QObject *child : parent->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w)
                continue;
            // The bar gives no item of its own; its actions do.
            if (auto *bar = qobject_cast<QMenuBar *>(w)) {
                walkActions(bar->actions());
                continue;
            }
            // Must come before the isWindow() test: a QMenu is a popup window and would be skipped
            // there.
            if (auto *menu = qobject_cast<QMenu *>(w)) {
                walkMenu(menu);
                continue;
            }
            if (w->isWindow())
                continue; // other windows (dialogs parented to this one) are not controls
            // A container is listed before its contents, and one without a name is still entered.
            addWidget(w);
            if (isContainer(w))
                walkChildren(w);
        }
    }

    void walkMenu(QMenu *menu)
    {
        if (m_seenMenus.contains(menu))
            return;
        // Marked before its actions are walked, so a menu that leads back to itself ends the
        // recursion.
        m_seenMenus.insert(menu);
        walkActions(menu->actions());
    }

    void walkActions(const QList<QAction *> &actions)
    {
        for (QAction *a : actions) {
            // An action can hang in several places, such as a menu and the window itself; the
            // first meeting counts.
            if (m_seenActions.contains(a) || a->isSeparator())
                continue;
            m_seenActions.insert(a);
            QMenu *sub = a->menu();
            // The action that opens a submenu may have no name, so the submenu's name stands in.
            // With neither there is no item, but the submenu is still walked.
            const QString name =
                isNamed(a) ? a->objectName() : (sub && isNamed(sub) ? sub->objectName() : QString());
            if (!name.isEmpty()) {
                LocalizableItem item;
                item.kind = ControlKind::Menu;
                item.name = name;
                item.index = indexFor(a, name);
                item.texts = {a->text()};
                // The closure may outlive the action; a deleted one makes the guard null and the
                // call does nothing.
                QPointer<QAction> guard(a);
                item.setText = [guard](int, const QString &t) {
                    if (!guard)
                        return;
                    // A translation keeps a mnemonic: its own, else its first letter.
                    QString text = t;
                    // For example a current "&File" and a translation "Datei" give "&Datei", and
                    // "1. Datei" gives "1. &Datei". A text without letters is set as it is.
                    if (guard->text().contains(QLatin1Char('&')) && !text.contains(QLatin1Char('&'))) {
                        const auto letter = std::find_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
                        if (letter != text.end())
                            text.insert(int(letter - text.begin()), QLatin1Char('&'));
                    }
                    guard->setText(text);
                };
                m_out.items.append(item);
            }
            if (sub)
                walkMenu(sub);
        }
    }

private:
    // Numbers controls that share a name, ignoring case: three called Label1 get 0, 1 and 2 in
    // walking order. A controlIndex property overrides the number but the count still advances, so
    // with 7 on the second they get 0, 7 and 2.
    int indexFor(QObject *o, const QString &name)
    {
        const int counted = m_arrayCount.value(name.toLower(), 0);
        m_arrayCount[name.toLower()] = counted + 1;
        const QVariant explicitIndex = o->property("controlIndex");
        return explicitIndex.isValid() ? explicitIndex.toInt() : counted;
    }

    // The branches set kind, texts and a setter. A control of another type, or a label with a
    // picture, returns before indexFor() and so uses up no number.
    void addWidget(QWidget *w)
    {
        if (!isNamed(w))
            return;
        LocalizableItem item;
        item.name = w->objectName();
        QPointer<QWidget> guard(w);
        item.repaint = [guard] {
            if (guard)
                guard->update();
        };
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (!label->pixmap().isNull() || label->movie() || !label->picture().isNull())
                return; // a picture, not a caption
            item.kind = ControlKind::Label;
            item.texts = {label->text()};
            item.setText = [guard](int, const QString &t) {
                if (auto *l = qobject_cast<QLabel *>(guard.data()))
                    l->setText(t);
            };
        } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
            item.kind = ControlKind::Frame;
            item.texts = {box->title()};
            item.setText = [guard](int, const QString &t) {
                if (auto *g = qobject_cast<QGroupBox *>(guard.data()))
                    g->setTitle(t);
            };
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
                   qobject_cast<QPushButton *>(w) || qobject_cast<QToolButton *>(w)) {
            // The four classes share QAbstractButton, where text() and setText() live.
            auto *button = static_cast<QAbstractButton *>(w);
            item.kind = qobject_cast<QCheckBox *>(w)      ? ControlKind::CheckBox
                        : qobject_cast<QRadioButton *>(w) ? ControlKind::OptionButton
                                                           : ControlKind::CommandButton;
            item.texts = {button->text()};
            item.setText = [guard](int, const QString &t) {
                if (auto *b = qobject_cast<QAbstractButton *>(guard.data()))
                    b->setText(t);
            };
        } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            item.kind = ControlKind::TabStrip;
            // The position in texts is the `part` the setter takes, here the tab's index.
            for (int i = 0; i < tabs->count(); ++i)
                item.texts.append(tabs->tabText(i));
            item.setText = [guard](int part, const QString &t) {
                if (auto *tw = qobject_cast<QTabWidget *>(guard.data()))
                    tw->setTabText(part, t);
            };
        } else if (qobject_cast<QTreeView *>(w) || qobject_cast<QTableView *>(w)) {
            auto *view = static_cast<QAbstractItemView *>(w);
            item.kind = ControlKind::ListView;
            // Without a model the view is still listed, with no texts.
            if (QAbstractItemModel *model = view->model()) {
                for (int i = 0; i < model->columnCount(); ++i)
                    item.texts.append(model->headerData(i, Qt::Horizontal).toString());
            }
            // The model keeps the header texts; one that refuses new ones keeps its own.
            item.setText = [guard](int part, const QString &t) {
                // The model is asked for at the time of the call, as the view may have been given
                // another since.
                if (auto *v = qobject_cast<QAbstractItemView *>(guard.data())) {
                    if (QAbstractItemModel *model = v->model())
                        model->setHeaderData(part, Qt::Horizontal, t);
                }
            };
        } else {
            return;
        }
        item.index = indexFor(w, item.name);
        m_out.items.append(item);
    }

    LocalizableWindow &m_out;
    QSet<QMenu *> m_seenMenus;
    QSet<QAction *> m_seenActions;
    QHash<QString, int> m_arrayCount;
};

// A local static exists from the first call, so factories can be registered even while other
// static objects are being set up.
QList<WindowFactory> &factories()
{
    static QList<WindowFactory> list;
    return list;
}

} // namespace

LocalizableWindow describeWindow(QWidget *window)
{
    LocalizableWindow out;
    if (!window)
        return out;
    out.name = window->objectName();
    Walker walker(out);
    // The same Walker does both passes, so an action already met in a menu bar is not listed again
    // for the window.
    walker.walkChildren(window);
    // Actions that live on the window itself (menus kept outside a menu bar).
    walker.walkActions(window->actions());
    return out;
}

// Describes the window anew on each call, so controls added since are included. retranslate() is
// looked up by its signature in the meta-object, so it has to be a slot or Q_INVOKABLE to run.
void changeLanguage(QWidget *window, const QString &language)
{
    if (!window)
        return;
    LocalizableWindow described = describeWindow(window);
    localization::languageEngine().ChangeLanguage(described, language);
    // Texts the window makes itself follow the captions.
    if (window->metaObject()->indexOfMethod("retranslate()") >= 0)
        QMetaObject::invokeMethod(window, "retranslate");
}

void applyCurrentLanguage(QWidget *window)
{
    // With no language set, the captions stay as the window built them.
    const QString language = localization::languageEngine().currentLanguage();
    if (!language.isEmpty())
        changeLanguage(window, language);
}

void registerLocalizableWindow(const WindowFactory &factory)
{
    if (factory)
        factories().append(factory);
}

// The caller owns the result and has to delete the windows, as runLocalizationTemplate() does. A
// factory may return null, which is left out.
QList<QWidget *> loadAllWindows()
{
    QList<QWidget *> windows;
    // The program's own windows, in the order the program shows them first.
    windows << new MainWindow << new SiteEditorDialog(nullptr) << new SplashWindow({})
            << new AboutBox << new PasswordWindow << new LanguageWindow;
    for (const WindowFactory &make : factories()) {
        if (QWidget *w = make())
            windows.append(w);
    }
    return windows;
}

// Returns a process exit code: 0 with the file's path on standard output, 1 with a message on the
// error stream.
int runLocalizationTemplate(const QString &folder)
{
    // Widgets cannot be created under a plain QCoreApplication, so this is checked before the
    // first window is made.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "The translation template needs the windows: run it with a "
                             "QApplication (QT_QPA_PLATFORM=offscreen works without a display).\n");
        return 1;
    }
    localization::clsLanguages &engine = localization::languageEngine();
    // Set before the windows are built, since a constructor may already ask the engine for texts,
    // as LanguageWindow's does.
    if (!folder.isEmpty())
        engine.setProgramFolder(folder);
    const QList<QWidget *> windows = loadAllWindows();
    QList<LocalizableWindow> described;
    for (QWidget *w : windows)
        described.append(describeWindow(w));
    const bool written = engine.makeLocalizationFile(described);
    // Deleted once the file has been made; from here on the guards inside the descriptions are
    // null.
    qDeleteAll(windows);
    const QString path = engine.templateFilePath();
    if (!written) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
    return 0;
}

} // namespace ui
