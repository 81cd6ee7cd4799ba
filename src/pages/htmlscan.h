#pragma once
// Finding the references of an HTML page as a browser's tokenizer sees them, and writing the
// page back with only those values replaced.
//
// The scanner follows the HTML standard's tokenizer: comments, <!DOCTYPE>, bogus comments,
// raw text (<script>, <style>, <xmp>, <iframe>, <noembed>, <noframes>), RCDATA (<title>,
// <textarea>), <plaintext>, CDATA sections in SVG/MathML, quoted and unquoted attribute
// values, duplicate attributes (the first one counts), character references in values.
// Text content is never a reference. Pure: no crawl state, no I/O; every position is a byte
// offset into the page as it was given.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace pages {

// What a reference leads to; it decides the queue and how the copy treats it.
enum class RefRole : quint8 {
    Page,       // a document to follow: a/area href (in SVG also xlink:href), iframe/frame
                // src (iframe also data-src, data-lazy-src), meta refresh URL
    Image,      // a picture the page shows: img src and srcset (an <image> outside SVG is
                // read as <img>, as browsers do), source srcset, video poster,
                // input type=image src, background attributes, SVG <image> href,
                // link rel=icon / apple-touch-icon / mask-icon; lazy-loading attributes:
                // img data-src, data-srcset, data-original, data-lazy-src, source
                // data-srcset and data-src, data-bg and data-background on any element
    Resource,   // another file the page loads: script src (SVG <script> href), embed src,
                // object data, video/audio/source/track src, video data-src, SVG <use> href, link rel=preload,
                // modulepreload, prefetch, manifest
    Stylesheet, // link rel=stylesheet href: written into the page as a <style> block; a
                // sheet that is disabled, an alternate or has an id (scripts switch such
                // sheets) is a Resource instead and stays a link to its saved file
    Base,       // base href: resolution base of the references after it
};

// One URL inside an attribute value: where it stands in the decoded value.
struct UrlSpan {
    qsizetype offset = 0; // in HtmlRef::value
    qsizetype length = 0;
};

// A run of bytes of the page.
struct ByteRange {
    qsizetype start = 0;
    qsizetype length = 0; // 0: none
};

// One attribute value that holds references.
struct HtmlRef {
    qsizetype start = 0;  // first byte of the value as written (after an opening quote)
    qsizetype length = 0; // bytes of the value as written (up to, not including, the closing quote)
    char quote = 0;       // '"', '\'' or 0 for an unquoted value
    RefRole role = RefRole::Page;
    QByteArray tag;       // element name, lower case ("img", "image" for SVG)
    QByteArray attribute; // attribute name, lower case ("srcset", "xlink:href")
    QByteArray value;     // the value with character references decoded
    // The URLs in `value`: one for most attributes (leading and trailing ASCII blanks left
    // out), one per candidate for srcset, the URL part of a meta refresh's content.
    QList<UrlSpan> urls;
    // Stylesheet only: the link's media attribute (decoded; empty when none) and the byte
    // range of the whole <link ...> tag, which the copy replaces by a <style> block.
    QByteArray media;
    qsizetype tagStart = 0;
    qsizetype tagEnd = 0;
    // <script> and <link> only: the integrity value (decoded; empty when none) and the whole
    // integrity and crossorigin attributes (with the one blank before each name), which a
    // copy that loads the file from disk leaves out.
    QByteArray integrity;
    ByteRange integrityAttribute;
    ByteRange crossoriginAttribute;

    QByteArray urlAt(int i) const { return value.mid(urls[i].offset, urls[i].length); }
};

// A piece of style sheet text in the page: a <style> element's content or a style attribute.
struct HtmlStyle {
    qsizetype start = 0;  // first byte of the text as written
    qsizetype length = 0;
    bool attribute = false; // a style="" value (then `quote` as in HtmlRef)
    char quote = 0;
    QByteArray text;        // the text; for an attribute with character references decoded
};

struct HtmlScan {
    QList<HtmlRef> refs;     // in page order
    QList<HtmlStyle> styles; // in page order
};

HtmlScan scanHtml(QByteArrayView page);

// Whether the bytes look like an HTML document when the server gave no type: what a browser
// sniffs (optional BOM and blanks, then "<!DOCTYPE html", "<html", "<head", "<body",
// "<script", "<!--", "<p", "<a", "<div", "<table", "<title", "<br", "<h1", ... letter case
// ignored).
bool looksLikeHtml(QByteArrayView bytes);

// One change to a text: [start, start + length) becomes `bytes`.
struct ByteEdit {
    qsizetype start = 0;
    qsizetype length = 0;
    QByteArray bytes;
};

// `text` with the edits applied; every byte outside the edited ranges is copied as it is.
// Edits must not overlap; they may come in any order.
QByteArray applyEdits(QByteArrayView text, QList<ByteEdit> edits);

// The edit that writes `ref` with its URLs replaced: replacements[i] is the new text of
// ref.urls[i], or nullopt to keep it. Escapes for the value's context: inside quotes "&" and
// the quote become character references only where needed; an unquoted value that now
// needs quotes gets double quotes. When the value as written held no character references
// only the URL bytes change; otherwise the whole value is written anew from the decoded
// text. nullopt when nothing changes.
std::optional<ByteEdit> attributeEdit(QByteArrayView page, const HtmlRef &ref,
                                      const QList<std::optional<QByteArray>> &replacements);

// `text` as it must be written in an attribute value quoted with `quote` ('"', '\'' or 0):
// "&" as "&amp;" where it could start a character reference (every "&" with
// `everyAmpersand`), the quote as a character reference.
QByteArray escapeAttributeValue(QByteArrayView text, char quote, bool everyAmpersand);

// The same for a style attribute whose text was changed to `newText` (decoded form).
ByteEdit styleAttributeEdit(QByteArrayView page, const HtmlStyle &style,
                            const QByteArray &newText);

} // namespace pages

// Lists of these grow by moving memory rather than element by element: a page can hold
// tens of thousands of references.
Q_DECLARE_TYPEINFO(pages::UrlSpan, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(pages::HtmlRef, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pages::HtmlStyle, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pages::ByteEdit, Q_RELOCATABLE_TYPE);
