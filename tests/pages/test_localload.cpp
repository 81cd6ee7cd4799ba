// What a page loads from another origin with an integrity hash and crossorigin, once its
// copy loads the file from disk: the attributes go only when the saved bytes pass the hash.
#include "pages/rewrite.h"
#include "testsupport.h"

#include <QCryptographicHash>

namespace {

// The copy holds every file the page names.
class HoldsAll : public pages::CopyHolds {
public:
    // Saying yes whatever the arguments makes links point to disk in these rows, so what differs
    // between them is the page text and whether the script's bytes can be read.
    bool holds(int, const QString &) const override { return true; }
    bool hasStartPage() const override { return true; }
};

// The hashes for matching rows are computed from these bytes at run time, final newline included,
// so the text can change without touching the rows.
const QByteArray script = "console.log('cdn');\n";

// Builds one entry of an integrity list: the algorithm's name, a dash and the base64 of the raw
// digest, not of its hex text.
QByteArray hashOf(QCryptographicHash::Algorithm a, const char *name, const QByteArray &bytes)
{
    return QByteArray(name) + '-' + QCryptographicHash::hash(bytes, a).toBase64();
}

// The page with its hash placeholders filled in: {256}, {384}, {512} are the saved script's
// hashes, {bad} a hash of other bytes.
QByteArray filled(QByteArray page)
{
    // The closing brace is part of each placeholder, so "{bad}" does not match inside "{bad512}"
    // and the order of these replacements does not matter.
    page.replace("{256}", hashOf(QCryptographicHash::Sha256, "sha256", script));
    page.replace("{384}", hashOf(QCryptographicHash::Sha384, "sha384", script));
    page.replace("{512}", hashOf(QCryptographicHash::Sha512, "sha512", script));
    // A well-formed sha384 entry for other content, so a row using it fails on the comparison and
    // not on the syntax.
    page.replace("{bad}", hashOf(QCryptographicHash::Sha384, "sha384", "other bytes"));
    page.replace("{bad512}", hashOf(QCryptographicHash::Sha512, "sha512", "other bytes"));
    return page;
}

} // namespace

class TestLocalLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Placeholders may stand in the expected text as well. Both columns go through filled(), so a
    // kept attribute is compared with its full hash.
    void attributes_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("saved"); // whether the script's file is there to read
        QTest::addColumn<QByteArray>("expected");
        const QByteArray local = "cdn.example.net/lib/app.js";
        QTest::newRow("script, matching sha384: both go")
            << QByteArray("<script src=\"https://cdn.example.net/lib/app.js\" integrity=\"{384}\" crossorigin=\"anonymous\"></script>")
            << true << QByteArray("<script src=\"../" + local + "\"></script>");
        QTest::newRow("script, wrong hash: both stay")
            << QByteArray("<script src=\"https://cdn.example.net/lib/app.js\" integrity=\"{bad}\" crossorigin=\"anonymous\"></script>")
            << true << QByteArray("<script src=\"../" + local + "\" integrity=\"{bad}\" crossorigin=\"anonymous\"></script>");
        QTest::newRow("file not there: both stay")
            << QByteArray("<script src=\"https://cdn.example.net/lib/app.js\" integrity=\"{384}\" crossorigin></script>")
            << false << QByteArray("<script src=\"../" + local + "\" integrity=\"{384}\" crossorigin></script>");
        // "sha256-AAAA" does not fit the script, yet the attributes go because the sha512 entry
        // fits. They are removed on both sides of src, and defer stays.
        QTest::newRow("sha256 and sha512 listed: the strongest decides (matches)")
            << QByteArray("<script integrity=\"sha256-AAAA {512}\" src=\"https://cdn.example.net/lib/app.js\" crossorigin=anonymous defer></script>")
            << true << QByteArray("<script src=\"../" + local + "\" defer></script>");
        // The reverse case: a fitting sha256 must not rescue a list whose stronger sha512 entry is
        // wrong.
        QTest::newRow("sha256 matches, the listed sha512 does not: both stay")
            << QByteArray("<script src=\"https://cdn.example.net/lib/app.js\" integrity=\"{256} {bad512}\" crossorigin></script>")
            << true << QByteArray("<script src=\"../" + local + "\" integrity=\"{256} {bad512}\" crossorigin></script>");
        // Two entries of equal strength: one fit is enough, and the "?opt" after the hash is not
        // part of it. The tag keeps its capitals and the src value stays without quotes.
        QTest::newRow("one of two hashes of one algorithm, options, other quotes and letter case")
            << QByteArray("<SCRIPT CrossOrigin=\x27use-credentials\x27\tIntegrity=\x27{bad} {384}?opt\x27 "
                          "src=https://cdn.example.net/lib/app.js></SCRIPT>")
            << true << QByteArray("<SCRIPT src=../" + local + "></SCRIPT>");
        QTest::newRow("modulepreload and preload links")
            << QByteArray("<link rel=\"modulepreload\" href=\"https://cdn.example.net/lib/app.js\" integrity=\"{384}\" crossorigin>"
                          "<link rel=preload as=script href=\"https://cdn.example.net/lib/app.js\" crossorigin integrity=\"{bad}\">")
            << true
            << QByteArray("<link rel=\"modulepreload\" href=\"../" + local + "\">"
                          "<link rel=preload as=script href=\"../" + local + "\" crossorigin integrity=\"{bad}\">");
        // Without an integrity list there is nothing to check, so crossorigin goes even though the
        // file cannot be read.
        QTest::newRow("crossorigin alone goes")
            << QByteArray("<script crossorigin=\"anonymous\" src=\"https://cdn.example.net/lib/app.js\"></script>")
            << false << QByteArray("<script src=\"../" + local + "\"></script>");
        QTest::newRow("an element left online keeps both")
            << QByteArray("<script src=\"mailto:x@example.net\" integrity=\"{384}\" crossorigin></script>")
            << true << QByteArray("<script src=\"mailto:x@example.net\" integrity=\"{384}\" crossorigin></script>");
        QTest::newRow("other elements keep theirs")
            << QByteArray("<img src=\"https://cdn.example.net/lib/app.js\" crossorigin=\"anonymous\">")
            << true << QByteArray("<img src=\"../" + local + "\" crossorigin=\"anonymous\">");
        // The link is replaced by a style element holding the text passed in by attributes(), so
        // its wrong hash plays no part.
        QTest::newRow("a sheet written into the page carries no attribute")
            << QByteArray("<link integrity=\"{bad}\" crossorigin rel=stylesheet href=\"https://cdn.example.net/lib/s.css\">")
            << true << QByteArray("<style>b{}</style>");
    }
    void attributes()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, saved);
        QFETCH(QByteArray, expected);
        pages::SiteBasis site;
        site.txtUrl = QStringLiteral("http://www.example.com/");
        site.txtSaveAs = QStringLiteral("/S");
        site.siteRoot = QStringLiteral("example.com/");
        QStringList asked;
        // Takes the place of the disk: the script is handed out for its exact local path alone.
        // Any other path, or a row with saved false, gives nullopt, which means the file could not
        // be read.
        const pages::LocalFileBytes bytes = [&](const QString &file) -> std::optional<QByteArray> {
            asked.append(file);
            if (saved && file == QLatin1String("/S/cdn.example.net/lib/app.js"))
                return script;
            return std::nullopt;
        };
        // The path places the saved page for relative references, and the map pairs a sheet's
        // address with the text to write into the page.
        const QByteArray out = pages::rewritePageText(
            site, HoldsAll(), filled(page), QStringLiteral("/S/www.example.com/index.html"),
            QStringLiteral("www.example.com/"), {{QStringLiteral("https://cdn.example.net/lib/s.css"), "b{}"}},
            bytes);
        QCOMPARE(out, filled(expected));
    }

    void integrityMatches_data()
    {
        QTest::addColumn<QByteArray>("integrity");
        QTest::addColumn<bool>("matches");
        QTest::newRow("sha256") << QByteArray("{256}") << true;
        QTest::newRow("sha512 among blanks") << QByteArray("  {512}\n") << true;
        QTest::newRow("wrong") << QByteArray("{bad}") << false;
        // An entry of an unknown algorithm proves nothing, so a list with no other entry fails.
        // The next row shows that it does not spoil a known entry that fits.
        QTest::newRow("unknown algorithm only") << QByteArray("md5-AAAA") << false;
        QTest::newRow("unknown algorithm beside a match") << QByteArray("md5-AAAA {384}") << true;
        QTest::newRow("not base64") << QByteArray("sha384-!!!") << false;
        // An empty list has no fitting entry and gives false, so a caller must handle a missing
        // attribute on its own, as the row with crossorigin alone expects.
        QTest::newRow("empty") << QByteArray() << false;
    }
    void integrityMatches()
    {
        QFETCH(QByteArray, integrity);
        QFETCH(bool, matches);
        QCOMPARE(pages::integrityMatches(filled(integrity), script), matches);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after the class
// is complete.
TB_TEST_MAIN(QCoreApplication, TestLocalLoad)
#include "test_localload.moc"
