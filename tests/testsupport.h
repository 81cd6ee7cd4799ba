#pragma once
// Shared test entry point: every test process gets fresh XDG data/config folders, so no
// test reads or writes the user's real catalogue or settings.
#include <QTemporaryDir>
#include <QtTest>

namespace testsupport {
inline QTemporaryDir &isolatedHome()
{
    static QTemporaryDir dir;
    return dir;
}
inline void isolate()
{
    const QString root = isolatedHome().path();
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root + "/sysconfig").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("HOME", root.toUtf8());
}
} // namespace testsupport

// Use instead of QTEST_MAIN / QTEST_GUILESS_MAIN.
#define TB_TEST_MAIN(AppType, TestClass)                                                          \
    int main(int argc, char **argv)                                                               \
    {                                                                                             \
        testsupport::isolate();                                                                   \
        AppType app(argc, argv);                                                                  \
        TestClass tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                \
        return QTest::qExec(&tc, argc, argv);                                                     \
    }
