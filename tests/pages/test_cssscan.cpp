// The style sheet scanner finds url(...) values and @import targets as a browser's CSS
// tokenizer does, and the values it writes read back as the URL they were made from.
#include "pages/cssscan.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Per reference: the value as written (with its quotes), "= url" when escapes or blanks
// make the URL differ, "@" in front of an import and its media list after it.
QByteArray describe(const QByteArray &css, const QList<pages::CssRef> &refs)
{
    QByteArrayList parts;
    for (const pages::CssRef &r : refs) {
        // An unquoted value carries quote 0; the test on it keeps a NUL byte out of the text,
        // which QByteArray(1, 0) would add.
        const QByteArray q = r.quote ? QByteArray(1, r.quote) : QByteArray();
        // start and length cover the value without its quotes, in bytes of the sheet, so the
        // quotes have to be put back around it.
        const QByteArray raw = css.mid(r.start, r.length);
        QByteArray d = (r.import ? "@" : "") + q + raw + q;
        if (r.url != raw)
            d += " = " + r.url;
        if (!r.media.isEmpty())
            d += " media " + r.media;
        parts << d;
    }
    // With no references this gives an empty array, which is what rows expecting QByteArray()
    // compare against.
    return parts.join(" | ");
}

} // namespace

// Qt Test runs each _data slot first and then the slot of the same name once per row. Reading is
// tested by references(), writing by valueTextForms(), and the two together by
// valueTextReadsBack(); the last slot feeds the scanner generated bytes.
class TestCssScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void references_data()
    {
        QTest::addColumn<QByteArray>("css");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("unquoted") << QByteArray("a{background:url(a.png)}") << QByteArray("a.png");
        QTest::newRow("blanks inside the parentheses") << QByteArray("a{b:url(  a.png\n )}") << QByteArray("a.png");
        QTest::newRow("double quoted") << QByteArray("a{b:url(\"a b.png\")}") << QByteArray("\"a b.png\"");
        // The blank inside the quotes stays in the raw range but is trimmed from the URL, hence
        // the two differing forms.
        QTest::newRow("single quoted, blanks around") << QByteArray("a{b:url( ' a.png' )}") << QByteArray("' a.png' = a.png");
        QTest::newRow("url in any case") << QByteArray("a{b:URL(a.png);c:Url(b.png)}") << QByteArray("a.png | b.png");
        QTest::newRow("several in one value") << QByteArray("a{b:url(a.png),url('b.png')}") << QByteArray("a.png | 'b.png'");
        // A dot is not a name character, so the name starts afresh after it; compare the "longer
        // names" row, where a letter, '-' or '_' in front makes another name.
        QTest::newRow("url after a dot") << QByteArray(".url(x){}") << QByteArray("x");

        QTest::newRow("comment skipped") << QByteArray("/* url(x.png) */p{b:url(y.png)}") << QByteArray("y.png");
        QTest::newRow("unclosed comment") << QByteArray("p{} /* url(x.png)") << QByteArray();
        // Once an unquoted url( is open, slashes and asterisks are plain URL characters and start
        // no comment.
        QTest::newRow("comment markers inside url() are the URL") << QByteArray("p{b:url(http://h/*y*/z.png)}") << QByteArray("http://h/*y*/z.png");
        QTest::newRow("url inside a string") << QByteArray("p{content:\"url(x.png)\"} q{b:url(y)}") << QByteArray("y");
        QTest::newRow("escaped quote inside a string") << QByteArray("p{content:'it\\'s url(x)'} q{b:url(y)}") << QByteArray("y");
        // The line break ends the unclosed string, so scanning resumes in time to find url(y).
        QTest::newRow("a string ends at a line break") << QByteArray("p{content:\"abc\nb:url(y)}") << QByteArray("y");
        QTest::newRow("broken string holds no reference") << QByteArray("p{b:url(\"x.png\n)}") << QByteArray();

        QTest::newRow("longer names are not url") << QByteArray("p{a:myurl(x) -url(y) url2(z) _url(v)} q{b:url(w)}") << QByteArray("w");
        // A name directly after a number is its unit: 3url is one token, and the parenthesis after
        // it opens no URL.
        QTest::newRow("unit of a number") << QByteArray("p{a:3url(x) 2.5e3url(y)}") << QByteArray();
        QTest::newRow("hash and at-keyword") << QByteArray("#url(x) @url(y) {}") << QByteArray();
        // The sheet holds u\72l: hex 72 is 'r', and 'l' is no hex digit, so the escape ends there
        // and the name reads url.
        QTest::newRow("escape inside the name") << QByteArray("p{b:u\\72l(x.png)}") << QByteArray("x.png");

        QTest::newRow("escaped parentheses") << QByteArray("p{b:url(a\\(b\\).png)}") << QByteArray("a\\(b\\).png = a(b).png");
        // An escape takes up to six hex digits plus one blank: \61 and its blank give 'a', while
        // \000063 is full at six digits and gives 'c'.
        QTest::newRow("hex escapes") << QByteArray("p{b:url(\\61 b\\000063.png)}") << QByteArray("\\61 b\\000063.png = abc.png");
        // CR LF after a hex escape counts as a single blank, so both bytes vanish from the URL.
        QTest::newRow("hex escape ended by CR LF") << QByteArray("p{b:url('\\61\r\nb')}") << QByteArray("'\\61\r\nb' = ab");
        QTest::newRow("escapes in a string") << QByteArray("p{b:url(\"a\\\"b\\\\c\")}") << QByteArray("\"a\\\"b\\\\c\" = a\"b\\c");
        QTest::newRow("line continuation in a string") << QByteArray("p{b:url(\"a\\\nb\")}") << QByteArray("\"a\\\nb\" = ab");
        // Zero and surrogates are no valid characters, so each becomes U+FFFD, the bytes EF BF BD.
        // The blank ending the second escape belongs to the raw value, which is why two blanks
        // stand before '='.
        QTest::newRow("zero and surrogate escapes") << QByteArray("p{b:url(\\0 \\d800 )}") << QByteArray("\\0 \\d800  = \xEF\xBF\xBD\xEF\xBF\xBD");

        // A malformed unquoted URL is dropped up to its closing parenthesis, and the next
        // reference is still found.
        QTest::newRow("blank inside an unquoted url") << QByteArray("p{b:url(a b) c:url(ok)}") << QByteArray("ok");
        QTest::newRow("quote inside an unquoted url") << QByteArray("p{b:url(a\"b) c:url(ok)}") << QByteArray("ok");
        QTest::newRow("parenthesis inside an unquoted url") << QByteArray("p{b:url(a(b) c:url(ok)}") << QByteArray("ok");
        // A value that is empty after trimming is not reported, quoted or not.
        QTest::newRow("empty urls") << QByteArray("p{a:url();b:url(\"\");c:url(   );d:url(' ')}") << QByteArray();
        QTest::newRow("unclosed at the end") << QByteArray("p{b:url(a.png") << QByteArray("a.png");
        // The end of the text closes the string; the closing quote expected here is added by
        // describe(), not read from the sheet.
        QTest::newRow("unclosed string at the end") << QByteArray("p{b:url('a.png") << QByteArray("'a.png'");

        QTest::newRow("@import string") << QByteArray("@import \"a.css\";") << QByteArray("@\"a.css\"");
        QTest::newRow("@import url with media") << QByteArray("@import url(b.css) screen and (min-width: 100px);") << QByteArray("@b.css media screen and (min-width: 100px)");
        QTest::newRow("@import url string, capitals") << QByteArray("@IMPORT url( \"c.css\" ) print;p{}") << QByteArray("@\"c.css\" media print");
        // Media text is trimmed at both ends and stops before the semicolon, but its inner blanks
        // stay as written.
        QTest::newRow("@import after a comment") << QByteArray("@import/* x */'d.css'  tv , print ;") << QByteArray("@'d.css' media tv , print");
        QTest::newRow("@import without ';'") << QByteArray("@import 'e.css' screen") << QByteArray("@'e.css' media screen");
        QTest::newRow("@import of something else") << QByteArray("@import foo \"x.css\";") << QByteArray();
        // Neither name is @import, so the string is ignored and url(b.css) counts as an ordinary
        // reference, without the "@" mark.
        QTest::newRow("@importx") << QByteArray("@importx \"a.css\"; @imports url(b.css);") << QByteArray("b.css");
        QTest::newRow("references after an import") << QByteArray("@import \"a.css\";\np{b:url(i.png)}") << QByteArray("@\"a.css\" | i.png");
        QTest::newRow("non-ASCII") << QByteArray("p{b:url(\xC3\xBC.png)}") << QByteArray("\xC3\xBC.png");
    }
    void references()
    {
        QFETCH(QByteArray, css);
        QFETCH(QByteArray, expected);
        QCOMPARE(describe(css, pages::scanCss(css)), expected);
    }

    void valueTextReadsBack_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain") << QByteArray("img/a.png");
        QTest::newRow("blank and parentheses") << QByteArray("a b(1).png");
        QTest::newRow("quotes") << QByteArray("it's \"q\".png");
        // Copied unescaped, \61 would read back as 'a' and the last backslash would swallow the
        // closing quote or parenthesis.
        QTest::newRow("backslash before hex digits") << QByteArray("a\\61\\");
        QTest::newRow("line breaks before a hex digit") << QByteArray("x\n1\r2\f3");
        // The literal is split because C++ would otherwise take the 'c' as a further digit of
        // \x7f.
        QTest::newRow("tab and control bytes") << QByteArray("a\tb\x01\x7f" "c");
        QTest::newRow("non-ASCII") << QByteArray("\xC3\xA9t\xC3\xA9.png");
    }
    void valueTextReadsBack()
    {
        QFETCH(QByteArray, url);
        for (const char quote : {'"', '\'', char(0)}) {
            const QByteArray q = quote ? QByteArray(1, quote) : QByteArray();
            const QByteArray text = pages::cssValueText(url, quote);
            // The second url(next) shows that the first value ends where it should: a closer lost
            // to a bad escape would change the count or the second URL.
            const QByteArray css = "p{b:url(" + q + text + q + ")} q{c:url(next)}";
            const QList<pages::CssRef> refs = pages::scanCss(css);
            // QCOMPARE returns from the slot on failure, so the indexing below runs only with two
            // entries.
            QCOMPARE(refs.size(), 2);
            QCOMPARE(refs[0].url, url);
            QCOMPARE(refs[0].quote, quote);
            QCOMPARE(css.mid(refs[0].start, refs[0].length), text);
            QCOMPARE(refs[1].url, QByteArray("next"));
        }
    }

    void valueTextForms_data()
    {
        QTest::addColumn<QByteArray>("url");
        // Row values must match the column type exactly, hence char(0) rather than 0 for the
        // unquoted case.
        QTest::addColumn<char>("quote");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("nothing to escape") << QByteArray("a/b.png?x=1") << '"' << QByteArray("a/b.png?x=1");
        // Only the quote that encloses the value is escaped; the other kind passes through.
        QTest::newRow("double quote") << QByteArray("a\"b'c") << '"' << QByteArray("a\\\"b'c");
        QTest::newRow("single quote") << QByteArray("a\"b'c") << '\'' << QByteArray("a\"b\\'c");
        // The blank ends the escape: without it, \ab would be read as the single character U+00AB.
        QTest::newRow("line break") << QByteArray("a\nb") << '\'' << QByteArray("a\\a b");
        QTest::newRow("blanks kept in quotes") << QByteArray("a b(c)") << '"' << QByteArray("a b(c)");
        QTest::newRow("unquoted") << QByteArray("a b(c)'\"\\") << char(0) << QByteArray("a\\ b\\(c\\)\\'\\\"\\\\");
    }
    void valueTextForms()
    {
        QFETCH(QByteArray, url);
        QFETCH(char, quote);
        QFETCH(QByteArray, text);
        QCOMPARE(pages::cssValueText(url, quote), text);
    }

    // Any bytes: no crash, and every reference within the text and after the one before.
    void anyTextIsSafe()
    {
        // A fixed seed gives the same texts on every run, so a failure can be repeated.
        QRandomGenerator rng(777);
        const QByteArray alphabet = "url(@import)\"'\\/* \n;{}:#-.3abcUR\r\f";
        for (int round = 0; round < 2000; ++round) {
            QByteArray css(int(rng.bounded(120)), Qt::Uninitialized);
            // Three bytes in four come from the alphabet, which makes CSS-like pieces likely; the
            // rest can be any value, NUL included. The loop also fills the whole uninitialized
            // array.
            for (char &c : css)
                c = rng.bounded(4) ? alphabet[int(rng.bounded(int(alphabet.size())))] : char(rng.bounded(256));
            qsizetype end = 0;
            for (const pages::CssRef &r : pages::scanCss(css)) {
                // end is where the previous value stopped, so this rejects overlaps and wrong
                // order as well as ranges past the text.
                QVERIFY(r.start >= end && r.length >= 0 && r.start + r.length <= css.size());
                QVERIFY(!r.url.isEmpty());
                end = r.start + r.length;
            }
        }
    }
};

TB_TEST_MAIN(QCoreApplication, TestCssScan)
#include "test_cssscan.moc"
