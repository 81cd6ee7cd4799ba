// The page scanner finds what a browser's tokenizer finds: references in the attributes the
// table names, never in text, comments, scripts or raw text; and writing values back keeps
// every other byte of the page.
#include "pages/htmlscan.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using pages::HtmlRef;
using pages::HtmlScan;
using pages::RefRole;

namespace {

// Spells a role as the word that describe() puts first in the expected strings. The switch has no
// default, so a compiler that warns about unhandled enumerators points here when a role is added;
// until it gets a case, such a role prints as "?" and its rows fail visibly.
const char *roleName(RefRole r)
{
    switch (r) {
    case RefRole::Page:
        return "page";
    case RefRole::Image:
        return "image";
    case RefRole::Resource:
        return "resource";
    case RefRole::Stylesheet:
        return "stylesheet";
    case RefRole::Base:
        return "base";
    }
    return "?";
}

// "role tag.attribute url url ..." per reference, joined by " | ": compact enough to write
// the expected result of a row by hand.
QByteArray describe(const HtmlScan &scan)
{
    // A page without references leaves the list empty, and joining that gives an empty array. This
    // is why rows that expect nothing can give QByteArray(): null and empty compare equal.
    QByteArrayList parts;
    for (const HtmlRef &r : scan.refs) {
        // For <img srcset='a 1x, b 2x' src=c> the result is "image img.srcset a b | image img.src
        // c". The blank that sets URLs apart may also occur inside one, as in "page a.href x y",
        // which is a single URL, so this text can't tell the two cases apart. Tests that depend on
        // the number of URLs look at urls.size().
        QByteArray d = QByteArray(roleName(r.role)) + ' ' + r.tag + '.' + r.attribute;
        for (int k = 0; k < r.urls.size(); ++k)
            d += ' ' + r.urlAt(k);
        parts << d;
    }
    return parts.join(" | ");
}

// The same after replacing every URL by "U<n>": the page that the copy would write.
QByteArray replaceAll(const QByteArray &page, const HtmlScan &scan, QList<pages::ByteEdit> *made = nullptr)
{
    QList<pages::ByteEdit> edits;
    // Runs on across references instead of starting again at each, so a number tells which URL of
    // the page was replaced: a link, an image and a two-candidate srcset become U0, U1 and U2 U3.
    int counter = 0;
    for (const HtmlRef &r : scan.refs) {
        // Needs one entry for each URL of the reference. attributeEdit() gives no edit when the
        // counts differ, and the test below would then pass over the reference without a word.
        QList<std::optional<QByteArray>> repl;
        for (int k = 0; k < r.urls.size(); ++k)
            repl << std::optional<QByteArray>("U" + QByteArray::number(counter++));
        // The edit's positions count in the page as it was scanned. The edits are therefore
        // collected first and applied together; applying one at once would shift the positions of
        // those after it.
        if (auto e = pages::attributeEdit(page, r, repl))
            edits << *e;
    }
    // Handed out in the order of the references. A caller that walks the edits by position sorts
    // them itself.
    if (made)
        *made = edits;
    return pages::applyEdits(page, edits);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a partner named like it plus _data
// once for each row of that partner's table. The names and types given to addColumn() must match
// those in QFETCH, or the test fails at run time, not when it is compiled.
class TestHtmlScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a page with the text describe() gives for it. Many pages carry a decoy that
    // must stay hidden, often x or q, and a real link behind it, often y. The second shows that
    // the scanner came out of the construct at the right place and didn't just stop there.
    void references_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");

        // Where markup is not markup.
        QTest::newRow("tags in a comment") << QByteArray("<!-- <a href='x'> --><a href=y>") << QByteArray("page a.href y");
        // HTML lets "--!>" close a comment as "-->" does. A scanner waiting for "-->" would take
        // the rest of this page as comment and lose y.
        QTest::newRow("comment closed by --!>") << QByteArray("<!-- <a href=x> --!><a href=y>") << QByteArray("page a.href y");
        // The two dashes that open the comment also serve to close it. If the scanner looked for a
        // further "-->" after them, y would vanish.
        QTest::newRow("<!--> is an empty comment") << QByteArray("<!--><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("<!---> is an empty comment") << QByteArray("<!---><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("comment with dashes inside") << QByteArray("<!-- a -- <a href=x> --- --><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("unclosed comment hides the rest") << QByteArray("<a href=y><!-- <a href=x>") << QByteArray("page a.href y");
        // "<?" starts a comment that ends at the first '>', quotes or not. Here that is the one
        // after q, so q lies inside the comment and what is left, "'?>", is text.
        QTest::newRow("doctype and processing instruction") << QByteArray("<!DOCTYPE html><?xml x='<a href=q>'?><a href=y>") << QByteArray("page a.href y");
        // "</" followed by a blank begins a comment up to the next '>', which swallows the whole
        // of <a href=x>. The y after it is text, and z is the first real link.
        QTest::newRow("bogus end tag is a comment") << QByteArray("</ <a href=x>y<a href=z>") << QByteArray("page a.href z");
        // '<' opens a start tag when a letter follows at once. A digit, a blank or '=' after it
        // leaves it as text, and reading must go on right there so that the link further on is
        // found.
        QTest::newRow("'<' before a digit is text") << QByteArray("1 <2 and a < b, x<=y <a href=y>") << QByteArray("page a.href y");
        QTest::newRow("escaped markup is text") << QByteArray("&lt;a href=&quot;x&quot;&gt; <p>&lt;img src=y&gt;") << QByteArray();
        QTest::newRow("script holding markup in a string") << QByteArray("<script>var s = \"<a href='x'>\";</script><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("script end tag in any case") << QByteArray("<script>x</SCRIPT ><a href=y>") << QByteArray("page a.href y");
        // The name in an end tag has to stop after "script", at a blank, a slash or '>'.
        // "</scripts>" goes on with an s, so the element stays open and x is still script text.
        QTest::newRow("</scripts> does not end a script") << QByteArray("<script>a</scripts><a href=x></script><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("script with escaped comment") << QByteArray("<script><!-- x <a href=q> --></script><a href=y>") << QByteArray("page a.href y");
        // Inside "<!--", an inner <script> makes the next </script> merely undo it. The states
        // run: escaped at "<!--", double escaped at <script>, escaped again at the first
        // </script>, plain at "-->", and the second </script> ends the element. Ending at the
        // first one would expose q as a link.
        QTest::newRow("script double escaped") << QByteArray("<script><!-- document.write('<script>x</script>'); <a href=q> --></script><a href=y>") << QByteArray("page a.href y");
        // "-->" leads from the double escaped state straight back to plain script text, so the one
        // </script> here does end the element. If it were taken as the partner of the inner
        // <script>, the script would run to the end of the page and y would be lost.
        QTest::newRow("double escape left by -->") << QByteArray("<script><!--<script>x--><a href=q></script><a href=y>") << QByteArray("page a.href y");
        // With "<!--" but no inner <script>, the end tag closes the element even though no "-->"
        // was seen.
        QTest::newRow("script escaped ends at its end tag") << QByteArray("<script><!-- x </script><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("script src counts, its content not") << QByteArray("<script src=a.js>'<img src=b>'</script>") << QByteArray("resource script.src a.js");
        QTest::newRow("style content is not markup") << QByteArray("<style>a[x='<a href=q>']{}</style><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("title holding tags") << QByteArray("<title><a href=x></title><a href=y>") << QByteArray("page a.href y");
        QTest::newRow("textarea holding tags") << QByteArray("<TEXTAREA><img src=x></textarea ><img src=y>") << QByteArray("image img.src y");
        // The links 1 to 4 each sit in the content of a raw text element and stay hidden, while
        // the iframe's own src is an attribute of a real tag and counts.
        QTest::newRow("xmp iframe noembed noframes are raw text") << QByteArray("<xmp><a href=1></xmp><iframe src=f><a href=2></iframe><noembed><a href=3></noembed><noframes><a href=4></noframes>") << QByteArray("page iframe.src f");
        // Nothing ends plaintext, not even its own end tag, so x remains text.
        QTest::newRow("plaintext swallows the rest") << QByteArray("<a href=y><plaintext></plaintext><a href=x>") << QByteArray("page a.href y");
        QTest::newRow("unclosed raw text hides the rest") << QByteArray("<a href=y><script><a href=x>") << QByteArray("page a.href y");

        // Tags and attributes.
        QTest::newRow("upper-case tags and attributes") << QByteArray("<A HREF=\"x\"><IMG SRC='y'>") << QByteArray("page a.href x | image img.src y");
        QTest::newRow("blanks around =") << QByteArray("<a href = \"x\" >") << QByteArray("page a.href x");
        QTest::newRow("unquoted values") << QByteArray("<a href=x/y?z=1 title=t><img src=a.png>") << QByteArray("page a.href x/y?z=1 | image img.src a.png");
        // In an unquoted value a slash is an ordinary character, so the tag isn't self-closing and
        // the URL is "x/".
        QTest::newRow("unquoted value keeps a slash before >") << QByteArray("<a href=x/>") << QByteArray("page a.href x/");
        // A bare href has an empty value, which holds no URL, and so the second link gives no
        // reference at all.
        QTest::newRow("attribute without value") << QByteArray("<a download href=x><a href>") << QByteArray("page a.href x");
        QTest::newRow("duplicate attribute: the first counts") << QByteArray("<a href=first href=second>") << QByteArray("page a.href first");
        QTest::newRow("duplicate in another case") << QByteArray("<a HREF=first href=second>") << QByteArray("page a.href first");
        // The first href wins although it is empty. The second must not step in for it, since a
        // browser ignores it as well.
        QTest::newRow("empty first of duplicates") << QByteArray("<a href='' href=second>") << QByteArray();
        QTest::newRow("self-closing") << QByteArray("<img src=x /><img src=\"y\"/>") << QByteArray("image img.src x | image img.src y");
        QTest::newRow("solidus between attributes") << QByteArray("<img/src=x>") << QByteArray("image img.src x");
        QTest::newRow("no blank after a quoted value") << QByteArray("<img alt=\"a\"src=\"x\">") << QByteArray("image img.src x");
        // A '=' where a name should begin becomes the name's first character. The attribute is
        // "=href" with the value x, and the href after it is the first one of that name.
        QTest::newRow("= starting a name is part of it") << QByteArray("<a =href=x href=y>") << QByteArray("page a.href y");
        QTest::newRow("quote in a name") << QByteArray("<a x\"href=z href=y>") << QByteArray("page a.href y");
        QTest::newRow("> inside quotes") << QByteArray("<a title='a>b' href=y>") << QByteArray("page a.href y");
        // Blanks at both ends are left out of the URL but the one inside stays, so this is one
        // URL, "x y", and not two.
        QTest::newRow("value blanks are not the URL") << QByteArray("<a href=\"  x y \n\">") << QByteArray("page a.href x y");
        QTest::newRow("blank value") << QByteArray("<a href=\" \t\">") << QByteArray();
        QTest::newRow("end tag attributes") << QByteArray("</a href=x><a href=y>") << QByteArray("page a.href y");
        // A tag that the page ends in is not a tag: the href=x was read in full, yet without the
        // closing '>' it gives nothing.
        QTest::newRow("EOF in tag drops it") << QByteArray("<a href=y><a href=x") << QByteArray("page a.href y");
        QTest::newRow("EOF in quoted value") << QByteArray("<a href=y><a href=\"x>") << QByteArray("page a.href y");
        QTest::newRow("tag name ends at /") << QByteArray("<img/ src=x>") << QByteArray("image img.src x");
        QTest::newRow("unknown element") << QByteArray("<imgx src=x><x-a href=y>") << QByteArray();

        // The table.
        QTest::newRow("area, frame, iframe") << QByteArray("<area href=a><frame src=b><iframe src=c></iframe>") << QByteArray("page area.href a | page frame.src b | page iframe.src c");
        QTest::newRow("media elements") << QByteArray("<video src=v poster=p><source src=s><track src=t></video><audio src=au>") << QByteArray("resource video.src v | image video.poster p | resource source.src s | resource track.src t | resource audio.src au");
        QTest::newRow("embed and object") << QByteArray("<embed src=e><object data=o></object>") << QByteArray("resource embed.src e | resource object.data o");
        // The div at the end is the counterexample: background is a reference on the five elements
        // before it and on no div.
        QTest::newRow("background attributes") << QByteArray("<body background=a><table background=b><tr background=c><td background=d><th background=e><div background=f>") << QByteArray("image body.background a | image table.background b | image tr.background c | image td.background d | image th.background e");
        // The type decides, compared without regard to case. With another type, or with none, the
        // src of an input is no reference.
        QTest::newRow("input type image") << QByteArray("<input type=IMAGE src=a><input type=text src=b><input src=c>") << QByteArray("image input.src a");
        QTest::newRow("base") << QByteArray("<base href=\"http://e.com/\"><a href=x>") << QByteArray("base base.href http://e.com/ | page a.href x");
        // References come in the order of the attributes in the tag, not with src first.
        // anyPageIsSafe() relies on this when it demands rising positions.
        QTest::newRow("src and srcset in page order") << QByteArray("<img srcset='a 1x, b 2x' src=c>") << QByteArray("image img.srcset a b | image img.src c");
        QTest::newRow("picture sources") << QByteArray("<picture><source srcset=\"s.webp\" type=image/webp><img src=i></picture>") << QByteArray("image source.srcset s.webp | image img.src i");
        // Outside SVG the tag is reported under the name img, as an HTML parser treats it. Inside
        // SVG it keeps its own name, as the "svg image hrefs" row shows.
        QTest::newRow("<image> outside SVG is <img>") << QByteArray("<image src=x>") << QByteArray("image img.src x");
        QTest::newRow("<use> outside SVG is nothing") << QByteArray("<use href=x>") << QByteArray();

        // Lazy loading: what a script moves into place on scrolling is read like src.
        QTest::newRow("lazy img attributes") << QByteArray("<img src=blank.gif data-src=a.jpg data-srcset='b 1x, c 2x' data-original=d data-lazy-src=e>") << QByteArray("image img.src blank.gif | image img.data-src a.jpg | image img.data-srcset b c | image img.data-original d | image img.data-lazy-src e");
        QTest::newRow("lazy picture sources") << QByteArray("<picture><source data-srcset=\"w.webp 1x\" data-src=s.png><img data-src=i.png></picture>") << QByteArray("image source.data-srcset w.webp | image source.data-src s.png | image img.data-src i.png");
        QTest::newRow("lazy iframe is a frame, lazy video a file") << QByteArray("<iframe data-src=f.html></iframe><iframe data-lazy-src=g.html></iframe><video data-src=v.mp4></video>") << QByteArray("page iframe.data-src f.html | page iframe.data-lazy-src g.html | resource video.data-src v.mp4");
        // The value may be a bare URL or a CSS url(...). In the latter case the wrapper, the
        // quotes and the blanks around them come off: " url( \"c.jpg\" ) " leaves c.jpg. These
        // attributes count whatever element carries them.
        QTest::newRow("lazy backgrounds on any element") << QByteArray("<div data-bg=a.jpg></div><section data-background=\"url('b.jpg')\"></section><span data-bg=' url( \"c.jpg\" ) '></span><li data-BG=d.png>") << QByteArray("image div.data-bg a.jpg | image section.data-background b.jpg | image span.data-bg c.jpg | image li.data-bg d.png");
        // data-src and data-original depend on the element, so neither the link nor the paragraph
        // gives one. data-bg would count on a div, but an empty value holds no URL.
        QTest::newRow("lazy attributes elsewhere are not references") << QByteArray("<a data-src=x href=y><p data-original=z><div data-bg=''>") << QByteArray("page a.href y");

        // Link relations.
        QTest::newRow("stylesheet") << QByteArray("<link rel=stylesheet href=a.css>") << QByteArray("stylesheet link.href a.css");
        QTest::newRow("stylesheet in capitals") << QByteArray("<link rel=\"  StyleSheet\" href=a.css>") << QByteArray("stylesheet link.href a.css");
        QTest::newRow("icons") << QByteArray("<link rel='shortcut icon' href=a><link rel=apple-touch-icon href=b><link rel=apple-touch-icon-precomposed href=c><link rel=mask-icon href=d>") << QByteArray("image link.href a | image link.href b | image link.href c | image link.href d");
        QTest::newRow("loaded resources") << QByteArray("<link rel=preload href=a><link rel=modulepreload href=b><link rel=prefetch href=c><link rel=manifest href=d>") << QByteArray("resource link.href a | resource link.href b | resource link.href c | resource link.href d");
        // rel is split into tokens and each is compared as a whole, so "stylesheets" and "iconic"
        // are unknown words. A link with an unknown relation, or with no rel at all, falls back to
        // the role of a page.
        QTest::newRow("token must be whole; other relations lead to documents") << QByteArray("<link rel=stylesheets href=a><link rel=iconic href=b><link rel=canonical href=c><link href=d>") << QByteArray("page link.href a | page link.href b | page link.href c | page link.href d");
        QTest::newRow("connection hints name no document") << QByteArray("<link rel=preconnect href=//cdn.example><link rel=DNS-Prefetch href=//x.example><link rel=next href=n.html>") << QByteArray("page link.href n.html");
        // Any one of disabled, the token alternate, or an id turns what would be a Stylesheet into
        // a Resource. The link is still reported, just under the other role.
        QTest::newRow("sheets that are off, alternates and sheets scripts find stay files") << QByteArray("<link rel=stylesheet href=a.css disabled><link rel='alternate stylesheet' href=b.css><link rel=stylesheet id=theme href=c.css>") << QByteArray("resource link.href a.css | resource link.href b.css | resource link.href c.css");
        // stylesheet outranks icon though icon is written first, so the choice doesn't depend on
        // the order of the tokens.
        QTest::newRow("stylesheet and icon is a stylesheet") << QByteArray("<link rel='icon stylesheet' href=a>") << QByteArray("stylesheet link.href a");

        // Meta refresh.
        QTest::newRow("refresh with url=") << QByteArray("<meta http-equiv=refresh content=\"5; url=next.htm\">") << QByteArray("page meta.content next.htm");
        QTest::newRow("refresh in capitals, quoted URL") << QByteArray("<meta http-equiv=\"REFRESH\" content=\"0;URL='a b.htm'\">") << QByteArray("page meta.content a b.htm");
        QTest::newRow("refresh without url=") << QByteArray("<meta http-equiv=refresh content=\"3,next.htm\">") << QByteArray("page meta.content next.htm");
        // Without text after the delay there is no URL, and the reference is left out instead of
        // being given with an empty one.
        QTest::newRow("refresh with a delay only") << QByteArray("<meta http-equiv=refresh content=\"5\"><meta http-equiv=refresh content=\"5; \">") << QByteArray();
        // The content has to start with a delay. "url=x" alone is not a refresh, so x is not taken
        // as its target.
        QTest::newRow("refresh without a delay") << QByteArray("<meta http-equiv=refresh content=\"url=x\">") << QByteArray();
        QTest::newRow("content of another meta") << QByteArray("<meta name=description content=\"0; url=x\">") << QByteArray();

        // SVG and MathML.
        QTest::newRow("svg image hrefs") << QByteArray("<svg><image xlink:href=a.png /><image href='b.png'></image></svg>") << QByteArray("image image.xlink:href a.png | image image.href b.png");
        QTest::newRow("svg use") << QByteArray("<svg><use xlink:href=\"s.svg#i\"/></svg>") << QByteArray("resource use.xlink:href s.svg#i");
        // In SVG the section runs to "]]>", past the '>' after the a, which hides x. The next row
        // has nearly the same bytes outside SVG, where "<![CDATA[" opens a comment that ends at
        // that first '>' and leaves x visible.
        QTest::newRow("CDATA in svg is text") << QByteArray("<svg><![CDATA[ a > <image href=x> ]]><image href=y></svg>") << QByteArray("image image.href y");
        QTest::newRow("CDATA outside foreign content is a comment") << QByteArray("<![CDATA[ a > <a href=x> ]]><a href=y>") << QByteArray("page a.href x | page a.href y");
        QTest::newRow("svg ends with its end tag") << QByteArray("<svg></svg><![CDATA[ a > <a href=x> ]]><image src=y>") << QByteArray("page a.href x | image img.src y");
        // The scanner must count how deep it is in foreign content. The first </svg> closes the
        // inner element, the outer one is still open, and the section is therefore still text.
        QTest::newRow("nested svg") << QByteArray("<svg><svg></svg><![CDATA[ a > <a href=x> ]]></svg>") << QByteArray();
        // If the self-closed tag counted as opened, all that follows would be taken as SVG and x
        // would be hidden in the CDATA section.
        QTest::newRow("self-closed svg opens nothing") << QByteArray("<svg/><![CDATA[ a > <a href=x> ]]>") << QByteArray("page a.href x");
        QTest::newRow("math CDATA") << QByteArray("<math><![CDATA[ a > <a href=x> ]]></math>") << QByteArray();
        // The raw text rule for script holds for HTML elements. Inside SVG the content of a script
        // is read as markup, so the link in it is found.
        QTest::newRow("script in svg is markup") << QByteArray("<svg><script><a href=x></script></svg>") << QByteArray("page a.href x");
        // href names the file of an SVG script, while an HTML script knows src alone, so t.js
        // gives nothing.
        QTest::newRow("svg script href") << QByteArray("<svg><script href=s.js></script></svg><script href=t.js></script>") << QByteArray("resource script.href s.js");
        QTest::newRow("svg a with xlink:href") << QByteArray("<svg><a xlink:href=p.htm><text>t</text></a></svg><a xlink:href=q>") << QByteArray("page a.xlink:href p.htm");

        // Values with character references.
        QTest::newRow("entities decoded") << QByteArray("<a href=\"a?b=1&amp;c=2&#47;&#x2F;&quot;\">") << QByteArray("page a.href a?b=1&c=2//\"");
        QTest::newRow("legacy name before = stays") << QByteArray("<a href=\"?a=1&copy=2&lt=3\">") << QByteArray("page a.href ?a=1&copy=2&lt=3");
        // Here the names without a semicolon are followed by a blank and by the end of the value,
        // so they are decoded: "&amp b" becomes "& b" and "&lt" becomes "<".
        QTest::newRow("legacy name without ;") << QByteArray("<a href=\"?a&amp b&lt\">") << QByteArray("page a.href ?a& b<");
        QTest::newRow("unknown and broken references") << QByteArray("<a href=\"&bogus;&#;&#x;&\">") << QByteArray("page a.href &bogus;&#;&#x;&");
        // Expected bytes are UTF-8. Zero gives U+FFFD; 0x80 is read as in windows-1252 and gives
        // the euro sign, U+20AC; 1114112 is 0x110000, one past the last code point, and gives
        // U+FFFD; 233 gives U+00E9 even without its semicolon.
        QTest::newRow("numeric fix-ups") << QByteArray("<a href='&#0;&#x80;&#1114112;&#233'>") << QByteArray("page a.href \xEF\xBF\xBD\xE2\x82\xAC\xEF\xBF\xBD\xC3\xA9");
    }
    void references()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        QCOMPARE(describe(pages::scanHtml(page)), expected);
    }

    // Positions are of the value as written; a quoted value's range is inside its quotes.
    void positions_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<char>("quote");
        QTest::addColumn<int>("urlOffset");
        // The range covers the blanks around the URL too. The offset of 1 then leads past the
        // first blank to the u.
        QTest::newRow("double quotes") << QByteArray("<p><a class=x href=\" u \">") << QByteArray(" u ") << '"' << 1;
        QTest::newRow("single quotes") << QByteArray("<a href='u'>") << QByteArray("u") << '\'' << 0;
        // A quote of char(0) stands for a value written without quotes.
        QTest::newRow("unquoted") << QByteArray("<a href=u>t") << QByteArray("u") << char(0) << 0;
        QTest::newRow("unquoted at a blank") << QByteArray("<a href=u\tx>") << QByteArray("u") << char(0) << 0;
        // The URL's offset counts in the decoded value, not in the page. "&#32;a&amp;b" decodes to
        // " a&b", so the URL starts at 1, while its first byte in the page lies 5 bytes into the
        // range. Whoever edits the page must not add the offset to start when the value holds
        // references.
        QTest::newRow("with references") << QByteArray("<a href=\"&#32;a&amp;b\">") << QByteArray("&#32;a&amp;b") << '"' << 1;
    }
    void positions()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, raw);
        QFETCH(char, quote);
        QFETCH(int, urlOffset);
        const HtmlScan scan = pages::scanHtml(page);
        // A failing QCOMPARE returns from the test function, so this check also guards the refs[0]
        // below. The same goes for the other tests that index after checking the size.
        QCOMPARE(scan.refs.size(), 1);
        const HtmlRef &r = scan.refs[0];
        QCOMPARE(page.mid(r.start, r.length), raw);
        QCOMPARE(r.quote, quote);
        QCOMPARE(r.urls.size(), 1);
        QCOMPARE(r.urls[0].offset, urlOffset);
    }

    void srcset_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArrayList>("urls");
        QTest::newRow("one url") << QByteArray("a.png") << QByteArrayList{"a.png"};
        QTest::newRow("densities") << QByteArray("a.png 1x, b.png 2x") << QByteArrayList{"a.png", "b.png"};
        QTest::newRow("widths, no blank after comma") << QByteArray("a.png 100w,b.png 200w") << QByteArrayList{"a.png", "b.png"};
        // A URL in a srcset runs up to a blank, so a comma within it belongs to it.
        QTest::newRow("comma inside a URL") << QByteArray("a,b.png 1x, c.png 2x") << QByteArrayList{"a,b.png", "c.png"};
        // No blank follows the first comma, so "a.png,b.png" is read as one URL with the
        // descriptor 2x. Compare the row with "100w,b.png", where the comma comes after a
        // descriptor and does separate.
        QTest::newRow("URL ending in a comma ends the candidate") << QByteArray("a.png,b.png 2x") << QByteArrayList{"a.png,b.png"};
        // Commas at the end of a URL are cut off and end the candidate, which then has no
        // descriptor. "a.png,," gives a.png, and reading goes on with b.png.
        QTest::newRow("trailing commas dropped") << QByteArray("a.png,, b.png") << QByteArrayList{"a.png", "b.png"};
        // The comma between 1 and 2 is inside parentheses and doesn't end the candidate. Splitting
        // there would give "2)" as a URL.
        QTest::newRow("parentheses in descriptors") << QByteArray("a.png f(1, 2) 1x, b.png") << QByteArrayList{"a.png", "b.png"};
        QTest::newRow("blanks and leading commas") << QByteArray(" ,\n a.png  ,  ") << QByteArrayList{"a.png"};
        QTest::newRow("data URL with commas") << QByteArray("data:image/png;base64,AAA= 1x, b.png 2x") << QByteArrayList{"data:image/png;base64,AAA=", "b.png"};
    }
    void srcset()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArrayList, urls);
        // The value is put between double quotes as it is, so a row must not contain a double
        // quote.
        const QByteArray page = "<img srcset=\"" + value + "\">";
        const HtmlScan scan = pages::scanHtml(page);
        QCOMPARE(scan.refs.size(), 1);
        QByteArrayList got;
        for (int k = 0; k < scan.refs[0].urls.size(); ++k)
            got << scan.refs[0].urlAt(k);
        QCOMPARE(got, urls);
    }

    void refreshUrlSpan_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("url=") << QByteArray("5;url=a.htm") << QByteArray("a.htm");
        QTest::newRow("blanks everywhere") << QByteArray("  5 ;  URL =  a.htm  ") << QByteArray("a.htm");
        // A quoted URL ends at its closing quote, and what follows is ignored. Without quotes the
        // URL would run on to the end of the content.
        QTest::newRow("double quoted") << QByteArray("0; url=\"a.htm\" junk") << QByteArray("a.htm");
        QTest::newRow("single quoted, no url=") << QByteArray("0; 'a.htm'") << QByteArray("a.htm");
        // The digits after the point are skipped as part of the delay, and a comma separates as
        // well as a semicolon does.
        QTest::newRow("fractional delay") << QByteArray("1.5, a.htm") << QByteArray("a.htm");
        // The u could be the start of "url=". When the rest doesn't fit, reading must go back to
        // the u, or the URL would lose its first letters. The next row is the same case with all
        // of "url" matched but no '='.
        QTest::newRow("u not starting url= is the URL") << QByteArray("0; up.htm") << QByteArray("up.htm");
        QTest::newRow("url without =") << QByteArray("0; url a.htm") << QByteArray("url a.htm");
    }
    void refreshUrlSpan()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, url);
        // Wraps the content in the kind of quote it doesn't use. A row with both kinds would be
        // cut short at the inner one.
        const char quote = content.contains('"') ? '\'' : '"';
        // http-equiv comes after content here, so the scanner can't decide about the content until
        // it has read the whole tag.
        const QByteArray page = QByteArray("<meta content=") + quote + content + quote + " http-equiv=Refresh>";
        const HtmlScan scan = pages::scanHtml(page);
        QCOMPARE(scan.refs.size(), 1);
        // The value is the whole content with its delay, and the URL is a span within it. That
        // lets an edit change the URL and keep the delay.
        QCOMPARE(scan.refs[0].value, content);
        QCOMPARE(scan.refs[0].urlAt(0), url);
    }

    void stylesheetLink()
    {
        const QByteArray page = "<head><LINK media=\"print and (color)\" REL=stylesheet href='s.css' / >x";
        const HtmlScan scan = pages::scanHtml(page);
        QCOMPARE(scan.refs.size(), 1);
        const HtmlRef &r = scan.refs[0];
        QCOMPARE(r.role, RefRole::Stylesheet);
        QCOMPARE(r.media, QByteArray("print and (color)"));
        // "<head>" takes 6 bytes and the x at the end one more, so the right side is the page
        // without both: exactly the link tag. tagEnd is one past the '>', and the slash with a
        // blank after it does not end the tag early.
        QCOMPARE(page.mid(r.tagStart, r.tagEnd - r.tagStart), page.mid(6, page.size() - 7));
        QVERIFY(page.mid(r.tagStart).startsWith("<LINK"));
        QCOMPARE(page.at(r.tagEnd - 1), '>');
        // Other references carry no tag range.
        const HtmlRef icon = pages::scanHtml("<link rel=icon href=i media=x>").refs.value(0);
        // The link has a media attribute, yet it isn't carried over, because its role is Image and
        // not Stylesheet.
        QCOMPARE(icon.role, RefRole::Image);
        QVERIFY(icon.media.isEmpty());
    }

    // texts is the CSS as a parser should see it, raws the bytes of the same range in the page.
    // The two differ where an attribute value holds character references.
    void styles_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArrayList>("texts");
        QTest::addColumn<QByteArrayList>("raws");
        QTest::newRow("style element") << QByteArray("<style media=x>a{background:url(a.png)}</style>") << QByteArrayList{"a{background:url(a.png)}"} << QByteArrayList{"a{background:url(a.png)}"};
        // The content of a style element is raw text: "</p>" doesn't end it and "&amp;" is not
        // decoded, so text and raw are equal. The end tag matches in any case and with a blank
        // before '>'.
        QTest::newRow("style element with markup and references") << QByteArray("<STYLE>a>b{content:'</p>&amp;'}</Style >") << QByteArrayList{"a>b{content:'</p>&amp;'}"} << QByteArrayList{"a>b{content:'</p>&amp;'}"};
        QTest::newRow("unclosed style element") << QByteArray("<style>p{}") << QByteArrayList{"p{}"} << QByteArrayList{"p{}"};
        // Unlike an element's content, an attribute's value is decoded: &quot; turns into a quote
        // in the text and stays &quot; in the raw bytes.
        QTest::newRow("style attributes") << QByteArray("<p style=\"background:url(&quot;a.png&quot;)\"><b style='color:red'><i style=x:y>") << QByteArrayList{"background:url(\"a.png\")", "color:red", "x:y"} << QByteArrayList{"background:url(&quot;a.png&quot;)", "color:red", "x:y"};
        // Neither an empty style nor a bare one gives an entry, and of two style attributes the
        // first counts, as it does for references.
        QTest::newRow("empty and bare style attributes") << QByteArray("<p style=\"\"><p style><p STYLE=a style=b>") << QByteArrayList{"a"} << QByteArrayList{"a"};
        QTest::newRow("not in comments or scripts") << QByteArray("<!--<style>x</style>--><script>'<p style=a>'</script>") << QByteArrayList{} << QByteArrayList{};
    }
    void styles()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArrayList, texts);
        QFETCH(QByteArrayList, raws);
        const HtmlScan scan = pages::scanHtml(page);
        QByteArrayList gotTexts, gotRaws;
        for (const pages::HtmlStyle &s : scan.styles) {
            gotTexts << s.text;
            gotRaws << page.mid(s.start, s.length);
            // The content of an element has no quotes around it, so its quote must be 0. For
            // attributes any value is accepted here.
            if (!s.attribute)
                QCOMPARE(s.quote, char(0));
        }
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotRaws, raws);
    }

    void sniffing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("html");
        QTest::newRow("doctype") << QByteArray("<!DOCTYPE html>") << true;
        // The byte order mark and the blanks after it are skipped before the first tag is looked
        // at, and case doesn't matter.
        QTest::newRow("doctype lower case with BOM and blanks") << QByteArray("\xEF\xBB\xBF \r\n\t<!doctype html>") << true;
        QTest::newRow("html with attributes") << QByteArray("<HTML lang=en>") << true;
        QTest::newRow("comment") << QByteArray("<!--x-->") << true;
        QTest::newRow("paragraph") << QByteArray("<p>text") << true;
        QTest::newRow("br") << QByteArray("<br>") << true;
        QTest::newRow("table") << QByteArray("<table border=1>") << true;
        // The markup has to come first; an <html> after other text doesn't count.
        QTest::newRow("text first") << QByteArray("hello <html>") << false;
        QTest::newRow("xml") << QByteArray("<?xml version='1.0'?><html>") << false;
        QTest::newRow("longer name") << QByteArray("<abbr>") << false;
        // The name has to be followed by a byte that ends it. Here the input stops first, so it
        // can't be told from the start of a longer name, and the answer is no.
        QTest::newRow("name cut by end") << QByteArray("<html") << false;
        QTest::newRow("other doctype") << QByteArray("<!DOCTYPE svg>") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n", 8) << false;
    }
    void sniffing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, html);
        QCOMPARE(pages::looksLikeHtml(bytes), html);
    }

    void applyEditsKeepsOtherBytes()
    {
        const QByteArray text = "0123456789";
        // Out of order, an insertion, a deletion, and an edit at each end.
        const QList<pages::ByteEdit> edits{{7, 2, "X"}, {0, 1, "<"}, {3, 0, "ins"}, {4, 2, ""}, {9, 1, ">"}};
        // Edits are applied by position, whatever their order in the list. 0 becomes "<", 12
        // stays, "ins" goes in before 3, 45 is deleted, 6 stays, 78 becomes X and 9 becomes ">",
        // which gives <12ins36X>. All positions refer to the text before any edit.
        QCOMPARE(pages::applyEdits(text, edits), QByteArray("<12ins36X>"));
        QCOMPARE(pages::applyEdits(text, {}), text);
        // An edit that overlaps an earlier one is left out, not allowed to garble the text.
        QCOMPARE(pages::applyEdits(text, {{2, 3, "a"}, {4, 2, "b"}}), QByteArray("01a56789"));
    }

    void attributeEdits_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArrayList>("replacements"); // "-" keeps a URL
        QTest::addColumn<QByteArray>("expected");
        // The blanks around the URL belong to the value but not to the URL, so they survive the
        // edit.
        QTest::newRow("double quoted") << QByteArray("<a href=\" x.htm \" id=1>") << QByteArrayList{"y.htm"} << QByteArray("<a href=\" y.htm \" id=1>");
        // In double quotes the double quote and & are escaped and the single quote is left alone.
        // In single quotes, the next row, it is the other way round for the two quotes.
        QTest::newRow("double quoted, quote and & escaped") << QByteArray("<a href=\"x\">") << QByteArrayList{"a\"b&c'd"} << QByteArray("<a href=\"a&quot;b&amp;c'd\">");
        QTest::newRow("single quoted") << QByteArray("<a href='x'>") << QByteArrayList{"it's \"q\""} << QByteArray("<a href='it&#39;s \"q\"'>");
        QTest::newRow("unquoted stays unquoted") << QByteArray("<a href=x>t") << QByteArrayList{"y/z.htm"} << QByteArray("<a href=y/z.htm>t");
        // A blank would end an unquoted value, leaving a as the URL and b as a new attribute, so
        // the edit also has to add quotes.
        QTest::newRow("unquoted now needs quotes") << QByteArray("<a href=x>t") << QByteArrayList{"a b"} << QByteArray("<a href=\"a b\">t");
        QTest::newRow("unquoted with = and a quote") << QByteArray("<a href=x>") << QByteArrayList{"?a=\"1\""} << QByteArray("<a href=\"?a=&quot;1&quot;\">");
        // The old value holds a reference, so offsets in the decoded value don't fit the raw
        // bytes. The whole value is written anew from its decoded form, with & escaped again.
        QTest::newRow("value with references is rebuilt") << QByteArray("<a href=\"a.htm?x=1&amp;y=2\">") << QByteArrayList{"b.htm?x=1&y=3"} << QByteArray("<a href=\"b.htm?x=1&amp;y=3\">");
        QTest::newRow("rebuilt single quoted") << QByteArray("<a href='&#47;x'>") << QByteArrayList{"/y's"} << QByteArray("<a href='/y&#39;s'>");
        QTest::newRow("rebuilt unquoted") << QByteArray("<a href=&#47;x>") << QByteArrayList{"/a b"} << QByteArray("<a href=\"/a b\">");
        QTest::newRow("bare & in kept text") << QByteArray("<a href=\"x?a=1&b=2\">") << QByteArrayList{"y?a=1&b=2"} << QByteArray("<a href=\"y?a=1&amp;b=2\">");
        QTest::newRow("srcset, one candidate") << QByteArray("<img srcset=\"a.png 1x, b.png 2x\">") << QByteArrayList{"-", "c.png"} << QByteArray("<img srcset=\"a.png 1x, c.png 2x\">");
        QTest::newRow("srcset, both candidates") << QByteArray("<img srcset='a.png 1x,b.png 2x'>") << QByteArrayList{"x/a.png", "x/b.png"} << QByteArray("<img srcset='x/a.png 1x,x/b.png 2x'>");
        // The first candidate is kept but lies in a value that has to be rebuilt. Its & must be
        // escaped again on the way, so that it comes out with the bytes it had.
        QTest::newRow("srcset with references") << QByteArray("<img srcset=\"a.png?x&amp;y 1x, b.png 2x\">") << QByteArrayList{"-", "c.png"} << QByteArray("<img srcset=\"a.png?x&amp;y 1x, c.png 2x\">");
        QTest::newRow("meta refresh URL only") << QByteArray("<meta http-equiv=refresh content=\"5; url='a.htm'\">") << QByteArrayList{"b.htm"} << QByteArray("<meta http-equiv=refresh content=\"5; url='b.htm'\">");
    }
    void attributeEdits()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArrayList, replacements);
        QFETCH(QByteArray, expected);
        const HtmlScan scan = pages::scanHtml(page);
        QCOMPARE(scan.refs.size(), 1);
        QList<std::optional<QByteArray>> repl;
        QByteArrayList wanted;
        for (int k = 0; k < replacements.size(); ++k) {
            const bool keep = replacements[k] == "-";
            // std::nullopt tells attributeEdit() to keep this URL, which is not the same as an
            // empty QByteArray, a request to make it empty. The "-" of the table is turned into
            // the former here.
            repl << (keep ? std::nullopt : std::optional<QByteArray>(replacements[k]));
            wanted << (keep ? scan.refs[0].urlAt(k) : replacements[k]);
        }
        const auto edit = pages::attributeEdit(page, scan.refs[0], repl);
        // attributeEdit() returns an optional, which is dereferenced in the next step. A row that
        // asks for no change would stop here, so each row must replace at least one URL.
        QVERIFY(edit);
        const QByteArray result = pages::applyEdits(page, {*edit});
        QCOMPARE(result, expected);
        // What a browser reads back is what was asked for.
        const HtmlScan again = pages::scanHtml(result);
        QCOMPARE(again.refs.size(), 1);
        QByteArrayList got;
        for (int k = 0; k < again.refs[0].urls.size(); ++k)
            got << again.refs[0].urlAt(k);
        QCOMPARE(got, wanted);
    }

    void attributeEditDetails()
    {
        const QByteArray page = "<img srcset=\"a 1x, b 2x\">";
        const HtmlRef r = pages::scanHtml(page).refs.value(0);
        // Three cases without an edit: all URLs kept, a list shorter than the two URLs of the
        // srcset, and an empty list. A list of the wrong length changes nothing at all, instead of
        // replacing the URLs it has entries for.
        QVERIFY(!pages::attributeEdit(page, r, {std::nullopt, std::nullopt}));
        QVERIFY(!pages::attributeEdit(page, r, {QByteArray("a")}));
        QVERIFY(!pages::attributeEdit(page, r, {}));
        // A URL made empty keeps its (now quoted) attribute.
        const QByteArray img = "<img src=x alt=y>";
        // The quotes are needed: in <img src= alt=y> the blank after '=' is skipped and "alt=y" is
        // read as the value of src.
        const auto emptied = pages::attributeEdit(img, pages::scanHtml(img).refs.value(0), {QByteArray()});
        QVERIFY(emptied);
        QCOMPARE(pages::applyEdits(img, {*emptied}), QByteArray("<img src=\"\" alt=y>"));
        // A raw-only change writes just the URL's bytes.
        const auto e = pages::attributeEdit(page, r, {std::nullopt, QByteArray("c")});
        QVERIFY(e);
        // The edit covers the single byte of b and leaves the rest of the value, with a 1x and the
        // 2x, out of its range. A value without references allows this, as its decoded and raw
        // offsets agree.
        QCOMPARE(e->start, page.indexOf("b 2x"));
        QCOMPARE(e->length, 1);
        QCOMPARE(e->bytes, QByteArray("c"));
    }

    void styleAttributeEdits_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("newText");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("double quoted") << QByteArray("<p style=\"background:url(a.png)\" id=x>") << QByteArray("background:url(\"b c.png\")") << QByteArray("<p style=\"background:url(&quot;b c.png&quot;)\" id=x>");
        // The new text is plain CSS, not HTML source. An "&amp;" in it stands for those five
        // characters, so its & is escaped once more and written as "&amp;amp;"; left as it is, it
        // would read back as a lone &.
        QTest::newRow("single quoted") << QByteArray("<p style='a:b'>") << QByteArray("content:'x' &amp;") << QByteArray("<p style='content:&#39;x&#39; &amp;amp;'>");
        QTest::newRow("unquoted needing quotes") << QByteArray("<p style=color:red>") << QByteArray("color: red") << QByteArray("<p style=\"color: red\">");
        QTest::newRow("unquoted staying so") << QByteArray("<p style=color:red>") << QByteArray("color:blue") << QByteArray("<p style=color:blue>");
    }
    void styleAttributeEdits()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, newText);
        QFETCH(QByteArray, expected);
        const HtmlScan scan = pages::scanHtml(page);
        QCOMPARE(scan.styles.size(), 1);
        const QByteArray result = pages::applyEdits(page, {pages::styleAttributeEdit(page, scan.styles[0], newText)});
        QCOMPARE(result, expected);
        // value(0) gives a default entry if the edit destroyed the attribute, so the comparison
        // fails in the usual way instead of indexing past the end.
        QCOMPARE(pages::scanHtml(result).styles.value(0).text, newText);
    }

    // Whatever the bytes: no crash, ranges inside the page and apart, and rewriting every
    // URL leaves every byte outside the edits as it was.
    void anyPageIsSafe()
    {
        const QByteArrayList seeds{
            "<!DOCTYPE html><html><head><title>T &amp; <b></title><link rel=stylesheet href=s.css media=screen>"
            "<style>p{background:url(x.png)}</style><script>if(a<b){document.write('<a href=\"q\">')}</script></head>"
            "<body background=bg.gif><!-- <img src=no> --><a href=\"a.htm?x=1&amp;y=2\">a</a><img src='i.png' srcset='i.png 1x, j,k.png 2x'>"
            "<svg><image xlink:href=s.png /><![CDATA[<a href=c>]]></svg><meta http-equiv=refresh content='0;url=r.htm'>"
            "<input type=image src=in.gif><textarea><a href=t></textarea><p style=\"color:red\">&copy; 2024</body></html>",
            "<a href=x><a href='y' href=z><img src=\"a&#47;b\" alt=x><base href=/><video poster=p src=v>",
            "<script><!-- <script> x </script> --></script><a href=after>",
        };
        // A fixed seed makes each run try the same pages, so a failure can be repeated. Adding or
        // moving a call to rng changes all the pages drawn after it.
        QRandomGenerator rng(20240611);
        const QByteArray alphabet = "<>/=\"' \t\n!-?&#;[]abcdefhimprstxyzACDT0123456789";
        // Starts with the unchanged seeds, so they are checked too. With 400 mutated pages and 200
        // random ones this makes 603.
        QByteArrayList pagesToTry = seeds;
        for (int round = 0; round < 400; ++round) {
            QByteArray page = seeds[rng.bounded(int(seeds.size()))];
            const int mutations = 1 + int(rng.bounded(8));
            // A page can become empty by a removal or by truncating at 0. It then has no position
            // left to draw, so the mutations stop.
            for (int m = 0; m < mutations && !page.isEmpty(); ++m) {
                const int at = int(rng.bounded(int(page.size())));
                switch (rng.bounded(4)) {
                case 0:
                    // May ask for more bytes than are left after at; QByteArray::remove() then
                    // stops at the end.
                    page.remove(at, 1 + int(rng.bounded(6)));
                    break;
                case 1:
                    page.insert(at, alphabet[int(rng.bounded(int(alphabet.size())))]);
                    break;
                case 2:
                    // Takes any byte value, so zero bytes and broken UTF-8 get into the pages as
                    // well.
                    page[at] = char(rng.bounded(256));
                    break;
                default:
                    page.truncate(at);
                    break;
                }
            }
            pagesToTry << page;
        }
        for (int round = 0; round < 200; ++round) {
            // Between 1 and 300 bytes, uninitialized because the loop below sets each of them.
            // About half come from the alphabet of markup characters, since purely random bytes
            // would seldom form a tag.
            QByteArray page(1 + int(rng.bounded(300)), Qt::Uninitialized);
            for (char &c : page)
                c = rng.bounded(2) ? alphabet[int(rng.bounded(int(alphabet.size())))] : char(rng.bounded(256));
            pagesToTry << page;
        }

        qsizetype refsSeen = 0;
        for (const QByteArray &page : pagesToTry) {
            const HtmlScan scan = pages::scanHtml(page);
            // End of the reference before. Requiring each start to be at or after it checks two
            // things at once: the ranges are in page order and they don't overlap.
            qsizetype end = 0;
            for (const HtmlRef &r : scan.refs) {
                QVERIFY2(r.start >= end && r.length >= 0 && r.start + r.length <= page.size(), page.constData());
                end = r.start + r.length;
                // A reference without a URL must not be reported, and each URL must hold at least
                // one byte. The spans are measured against the decoded value, not against the
                // page.
                QVERIFY(!r.urls.isEmpty());
                for (const pages::UrlSpan &u : r.urls)
                    QVERIFY(u.offset >= 0 && u.length > 0 && u.offset + u.length <= r.value.size());
                ++refsSeen;
            }
            for (const pages::HtmlStyle &s : scan.styles)
                QVERIFY(s.start >= 0 && s.length >= 0 && s.start + s.length <= page.size());

            QList<pages::ByteEdit> edits;
            const QByteArray written = replaceAll(page, scan, &edits);
            // The walk below goes through the page from front to back and depends on this order.
            std::sort(edits.begin(), edits.end(),
                      [](const pages::ByteEdit &a, const pages::ByteEdit &b) { return a.start < b.start; });
            // The untouched pieces, in order, are exactly the pieces between the edits.
            QByteArray untouchedBefore, untouchedAfter;
            // at is the place in the old page just after the last edit, and shift is how far the
            // new page has grown by then. If an edit at 8 puts 2 bytes in place of 3, shift is -1,
            // and the old byte 11 is found at 10 in the new page.
            qsizetype at = 0, shift = 0;
            for (const pages::ByteEdit &e : edits) {
                // Must hold before the pieces are compared: applyEdits() leaves out an overlapping
                // edit, and shift would then count a change that was not made.
                QVERIFY(e.start >= at);
                untouchedBefore += page.mid(at, e.start - at);
                untouchedAfter += written.mid(at + shift, e.start - at);
                QCOMPARE(written.mid(e.start + shift, e.bytes.size()), e.bytes);
                shift += e.bytes.size() - e.length;
                at = e.start + e.length;
            }
            untouchedBefore += page.mid(at);
            untouchedAfter += written.mid(at + shift);
            QCOMPARE(untouchedAfter, untouchedBefore);
            // Equal pieces could still hide extra bytes at places the walk doesn't read. The
            // length, old size plus all growth, rules that out.
            QCOMPARE(written.size(), page.size() + shift);
        }
        QVERIFY(refsSeen > 500); // the mutations left plenty of references to rewrite
    }

    // After rewriting, the page holds the new URLs where the old ones were, and nothing else
    // it had changes meaning.
    void rewrittenPageReadsBack()
    {
        // Mixes the ways an edit can be made: a value with a reference in double quotes, an
        // unquoted one, a srcset with two URLs, a URL inside a refresh, and an unquoted value
        // starting with a reference.
        const QByteArray page =
            "<a href=\"a.htm?x=1&amp;y=2\">a</a><img src=i.png srcset='i.png 1x, j.png 2x'>"
            "<meta http-equiv=refresh content=\"0; url=r.htm\"><a href=&#47;u>";
        const HtmlScan before = pages::scanHtml(page);
        const HtmlScan after = pages::scanHtml(replaceAll(page, before));
        // The numbers follow the page, so U0 to U5 in sequence show that each URL was written in
        // its own place. Tags, attribute names and the number of references are as they were.
        QCOMPARE(describe(after), QByteArray("page a.href U0 | image img.src U1 | image img.srcset U2 U3 | page meta.content U4 | page a.href U5"));
    }

    void scanningALargePageEnds()
    {
        QByteArray chunk =
            "<div class=\"item\"><a href=\"/products/item-1234.html?ref=list&amp;page=2\" title=\"An item\">"
            "<img src=\"/img/p/1234-small.jpg\" srcset=\"/img/p/1234-small.jpg 1x, /img/p/1234.jpg 2x\" alt=\"Item\" width=120 height=90>"
            "</a><p>Some descriptive text about the item, with <b>bold</b> words &amp; an entity or two.</p>"
            "<span class=price>12.50</span></div>\n";
        QByteArray page = "<!DOCTYPE html><html><head><script>var a = 1 < 2;</script></head><body>";
        // Repeats the chunk until the page has at least 5 MiB. The elements opened in front are
        // left unclosed, which the scanner has to cope with anyway.
        while (page.size() < 5 * 1024 * 1024)
            page += chunk;
        QElapsedTimer timer;
        timer.start();
        const HtmlScan scan = pages::scanHtml(page);
        const qint64 ms = timer.elapsed();
        // Each chunk holds three references (href, src and srcset) in a few hundred bytes, so the
        // real count is far above this. The check shows that the scan went through the page and
        // didn't stop early, for instance at the '<' in the script.
        QVERIFY(scan.refs.size() > 10000);
        // No bound on the time: a scanner that went back over the page for each reference
        // (quadratic on 5 MB) would not end within the test's time limit, while a loaded
        // machine or the sanitizer build only makes a sound one slower. The figure is shown
        // for reading; speed is measured in bench/.
        qInfo("scanned %lld bytes with %lld references in %lld ms", qint64(page.size()),
              qint64(scan.refs.size()), ms);
    }
};

// Q_OBJECT is used in a .cpp here, so the code moc generates for the class has to be included
// after it, at the end of the file. Without that include the test would not link.
TB_TEST_MAIN(QCoreApplication, TestHtmlScan)
#include "test_htmlscan.moc"
