#pragma once
// The site and CDN of the off-host tests: the CDN's files are tests/e2e/offsite/cdn (served
// on 127.0.0.2), the site's pages are written for the CDN's address.
#include "../crawlrun.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QString cdnFixture() { return sourceDir() + QStringLiteral("/tests/e2e/offsite/cdn"); }

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The files of the CDN a page loads: every file of the fixture but its page and its
// style sheets (a linked sheet is written into the page, an imported one rewritten).
inline QStringList cdnRequisites()
{
    QStringList files;
    QDirIterator it(cdnFixture(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(cdnFixture()).relativeFilePath(it.next());
        if (!rel.endsWith(QLatin1String(".html")) && !rel.endsWith(QLatin1String(".css")))
            files << rel;
    }
    files.sort();
    return files;
}

// The site's pages, naming the CDN by `cdn` ("http://127.0.0.2:PORT/") and, for the
// script, by a protocol-relative URL; with `gallery` pictures more from the CDN.
inline void writeSite(const QString &root, const QString &cdn, int gallery = 0)
{
    QString slashed = cdn;
    slashed.remove(0, slashed.indexOf(QLatin1String("//")));
    const QByteArray c = cdn.toUtf8();
    const QByteArray s = slashed.toUtf8();
    writeFile(root + "/index.html",
              "<!DOCTYPE html>\n<html><head><title>Site</title>\n"
              "<link rel=\"stylesheet\" href=\"" + c + "css/site.css\">\n"
              "<script src=\"" + s + "js/lazy.js\"></script>\n"
              "</head><body>\n"
              "<img id=\"photo\" src=\"" + c + "img/photo.png\" srcset=\"" + c + "img/photo-2x.png 2x\">\n"
              "<picture><source media=\"(min-width: 1px)\" srcset=\"" + c + "img/pic-wide.png\">"
              "<img id=\"pic\" src=\"" + c + "img/pic.png\"></picture>\n"
              "<video poster=\"" + c + "img/poster.png\" src=\"" + c + "media/clip.wav\"></video>\n"
              "<img id=\"l1\" data-src=\"" + c + "img/lazy-src.png\">\n"
              "<img id=\"l2\" data-srcset=\"" + c + "img/lazy-srcset.png 1x\">\n"
              "<img id=\"l3\" data-original=\"" + c + "img/lazy-original.png\">\n"
              "<img id=\"l4\" data-lazy-src=\"" + c + "img/lazy-lazysrc.png\">\n"
              "<div id=\"l5\" data-bg=\"" + c + "img/lazy-bg.png\" style=\"width:9px;height:9px\"></div>\n"
              "<div id=\"l6\" data-background=\"url('" + c + "img/lazy-background.png')\" "
              "style=\"width:9px;height:9px\"></div>\n"
              "<div class=\"imported\"></div>\n"
              "<p id=\"styled\" style=\"background:url('" + c + "img/styled.png')\">styled</p>\n"
              "<iframe data-src=\"frame.html\"></iframe>\n"
              "<a id=\"cdnpage\" href=\"" + c + "page.html\">the CDN's page</a>\n"
              + [&] {
                    QByteArray more;
                    for (int i = 0; i < gallery; ++i)
                        more += "<img src=\"" + c + "gallery/" + QByteArray::number(i) + ".png\">\n";
                    return more;
                }()
              + "</body></html>\n");
    writeFile(root + "/frame.html",
              "<!DOCTYPE html>\n<html><body><img id=\"framed\" src=\"" + c
                  + "img/frame-pic.png\"></body></html>\n");
}

} // namespace testsupport
