#include "desktop/execute.h"
#include "testsupport.h"

#include <QFile>

// Failures the desktop execute reports before anything is handed to an opener, so no
// program is started by these tests.
class TestExecute : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString make(const QString &name, QFile::Permissions extra = {})
    {
        const QString path = m_dir.path() + '/' + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("x");
        f.close();
        f.setPermissions(f.permissions() | extra);
        return path;
    }

private Q_SLOTS:
    void refusedOrMissing_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        const QString d = m_dir.path();
        QTest::newRow("missing file") << "open" << d + "/none.htm" << 2;
        QTest::newRow("missing file, quoted") << "open" << '"' + d + "/no such.htm\"" << 2;
        QTest::newRow("missing folder") << "open" << d + "/gone/page.htm" << 3;
        QTest::newRow("explore a missing folder") << "explore" << '"' + d + "/gone\"" << 2;
        QTest::newRow("explore a file") << "explore" << make("page.htm") << 3;
        QTest::newRow("launcher") << "open" << make("evil.desktop") << 5;
        QTest::newRow("launcher, upper case") << "open" << make("EVIL.DESKTOP") << 5;
        QTest::newRow("executable file")
            << "open" << make("run.sh", QFile::ExeOwner | QFile::ExeUser) << 5;
        QTest::newRow("empty target") << QString() << QString() << 2;
    }
    void refusedOrMissing()
    {
        QFETCH(QString, verb);
        QFETCH(QString, target);
        QFETCH(int, code);
        QCOMPARE(desktop::execute(verb, target), code);
    }

    void seamReplacesAndRestores()
    {
        QStringList seen;
        desktop::setExecuteFunction([&](const QString &v, const QString &t, const QString &,
                                        const QString &) {
            seen << v + ':' + t;
            return 33;
        });
        QCOMPARE(desktop::execute("open", "/nowhere/x"), 33);
        QCOMPARE(seen, QStringList{"open:/nowhere/x"});
        desktop::setExecuteFunction({});
        QCOMPARE(desktop::execute("open", "/nowhere/x"), 3);
        QCOMPARE(seen.size(), 1);
    }
};

TB_TEST_MAIN(QCoreApplication, TestExecute)
#include "test_execute.moc"
