#pragma once
// Reading a downloaded page: the page is tokenized as a browser reads it, and every reference
// found is resolved against the page's URL (or its base) and given the list of its kind.
// Pure: the crawl decides what to do with what is found.
#include "pages/htmlscan.h"
#include "pages/sitebasis.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace pages {

// Kind codes of the queues (as the admission rules use them).
enum LinkKind { KindPage = 1, KindImage = 2, KindOther = 3 };

// The page text joined into one line and cut so that every "<" starts a line, with
// "<body" and "<div" taken as image tags. This is what the working file holds.
QByteArray cutPageText(const QByteArray &page);

// First place `lowerKey` (ASCII, lower case) stands in `text` from `from` on, letter case
// ignored; -1 when it does not.
qsizetype indexOfAsciiNoCase(QByteArrayView text, QByteArrayView lowerKey, qsizetype from);
// Whether `text` begins with `lowerKey` (ASCII, lower case), letter case ignored.
bool startsWithAsciiNoCase(QByteArrayView text, QByteArrayView lowerKey);

// The queue a resolved (scheme-less) link belongs to: an image extension anywhere makes
// an image; a page marker, a trailing "/" or a last path segment without "." a page;
// anything else an other file.
LinkKind classifyLink(const QString &resolvedUrl);

// A scanned page: its references and the URL relative ones resolve against (the page's
// own, or its <base href> when that names a place on the site).
struct PageScan {
    HtmlScan html;
    QString baseUrl;
    // Where each style sheet link's sheet is fetched from ("http://host/path"), one per
    // Stylesheet reference in page order; empty for a link that leads nowhere fetchable.
    QStringList sheetUrls;
};

// The list a reference's target goes to (TargetList): pages, images or other files. Page links go by
// their URL (classifyLink); what a page or sheet loads by its element: pictures to images,
// everything else to other files, never to pages.
int channelForReference(RefRole role, const QString &resolvedUrl);
// The role of a url(...) in a style text: a picture, or another file (fonts and the like).
RefRole cssReferenceRole(const QString &resolvedUrl);

// The references of `page` (fetched from `pageUrl`) and the base they resolve against;
// nothing is queued.
PageScan scanPageReferences(const SiteBasis &site, QByteArrayView page,
                            const QString &pageUrl);
// The same for a page already tokenized by scanHtml (which needs no crawl and may run on
// another thread).
PageScan pageReferences(const SiteBasis &site, HtmlScan html, const QString &pageUrl);

// Where the sheet of a style sheet link with `href` is fetched from ("http://host/path"),
// resolved against `baseUrl` (scheme-less); empty when nowhere fetchable.
QString stylesheetFetchUrl(const SiteBasis &site, const QString &href,
                           const QString &baseUrl);

// "https:" or "http:": what a "//host/path" reference on the page takes from the page, as
// a browser completes it.
QString pageScheme(const SiteBasis &site, const QString &pageUrl);

} // namespace pages
