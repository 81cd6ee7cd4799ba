#!/usr/bin/env python3
"""gensite.py OUT_DIR [--pages N] [--depth D] [--images K] [--query-every Q] [--pdf-every P]

Writes a synthetic documentation site for the crawl benchmark:
  - N content pages spread over a folder tree D levels deep, each folder with an
    index.htm that lists its sub-folders and pages;
  - K unique pictures per content page (small PNG files beside the pages);
  - one shared stylesheet (/css/site.css) whose url() pictures live in /img/;
  - every Q-th page links a query page (/list.php?id=n; one file serves every id);
  - every P-th page links a PDF file under /files/.
Prints one line: pages=... images=... others=... files=... (what a complete copy holds).
"""
import argparse
import math
import os
import zlib
import struct


def png(seed):
    """A valid 1x1 PNG whose colour depends on seed (so files differ)."""
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"\x00" + bytes([seed % 256, (seed // 256) % 256, (seed // 65536) % 256])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pdf(n):
    body = f"BT /F1 12 Tf 72 720 Td (Document {n}) Tj ET".encode()
    return (b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >> endobj\n"
            + f"4 0 obj << /Length {len(body)} >> stream\n".encode() + body
            + b"\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n")


FILLER = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
          "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
          "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. ")


def rel(from_dir, to_path):
    """Relative reference from a page in from_dir ('' = root) to to_path."""
    r = os.path.relpath(to_path, from_dir or ".")
    return r.replace(os.sep, "/")


def page_html(title, css_href, home_href, body):
    return (f"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>{title}</title>\n"
            f"<link rel=\"stylesheet\" type=\"text/css\" href=\"{css_href}\">\n</head>\n<body>\n"
            f"<div class=\"nav\"><a href=\"{home_href}\">Home</a></div>\n<h1>{title}</h1>\n"
            f"{body}\n</body>\n</html>\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--pages", type=int, default=2000)
    ap.add_argument("--depth", type=int, default=2)
    ap.add_argument("--images", type=int, default=2)
    ap.add_argument("--per-folder", type=int, default=40)
    ap.add_argument("--query-every", type=int, default=50)
    ap.add_argument("--pdf-every", type=int, default=100)
    ap.add_argument("--css-images", type=int, default=4)
    a = ap.parse_args()

    out = a.out
    os.makedirs(out, exist_ok=True)
    depth = max(1, a.depth)
    leaves = max(1, math.ceil(a.pages / a.per_folder))
    fan = max(2, math.ceil(leaves ** (1.0 / depth)))

    def leaf_dir(i):
        parts = []
        for _ in range(depth):
            parts.append(i % fan)
            i //= fan
        return "/".join(f"{'s' if k == 0 else 'd'}{p}" for k, p in enumerate(reversed(parts)))

    # Content pages per leaf folder.
    content = {}
    for n in range(a.pages):
        content.setdefault(leaf_dir(n // a.per_folder), []).append(n)

    # Every folder on the way to a leaf, with its direct children.
    children = {"": set()}
    for d in content:
        parts = d.split("/")
        for k in range(1, len(parts) + 1):
            parent, me = "/".join(parts[:k - 1]), "/".join(parts[:k])
            children.setdefault(parent, set()).add(me)
            children.setdefault(me, set())

    counts = dict(pages=0, images=0, others=0)

    def write(path, data):
        full = os.path.join(out, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    # Shared stylesheet and its pictures.
    css = "body { font-family: sans-serif; }\n"
    for k in range(a.css_images):
        css += f".deco{k} {{ background: url(../img/deco{k}.png) no-repeat; }}\n"
        write(f"img/deco{k}.png", png(900000 + k))
        counts["images"] += 1
    write("css/site.css", css)
    counts["others"] += 0  # the sheet is written into the pages; not counted as a download

    # Folder indexes.
    for d, kids in children.items():
        items = []
        for kid in sorted(kids):
            items.append(f"<li><a href=\"{rel(d, kid + '/index.htm')}\">{kid}</a></li>")
        for n in content.get(d, []):
            items.append(f"<li><a href=\"{rel(d, f'{d}/page{n}.htm')}\">Page {n}</a></li>")
        up = f"<p><a href=\"{rel(d, os.path.dirname(d) + '/index.htm' if os.path.dirname(d) else 'index.htm')}\">Up</a></p>" if d else ""
        body = up + "<ul>\n" + "\n".join(items) + "\n</ul>"
        write(f"{d}/index.htm" if d else "index.htm",
              page_html(f"Folder {d or 'home'}", rel(d, "css/site.css"), rel(d, "index.htm"), body))
        counts["pages"] += 1

    # Content pages.
    query_ids = []
    pdfs = []
    for d, ns in content.items():
        for n in ns:
            parts = [f"<p class=\"deco{n % max(1, a.css_images)}\">{FILLER * 3}</p>"]
            for k in range(a.images):
                img = f"{d}/img/p{n}_{k}.png"
                write(img, png(n * 16 + k))
                counts["images"] += 1
                parts.append(f"<img src=\"{rel(d, img)}\" alt=\"figure {k}\">")
            links = [f"{d}/index.htm"]
            for step in (1, 7, 31):
                links.append(f"{leaf_dir(((n + step) % a.pages) // a.per_folder)}/page{(n + step) % a.pages}.htm")
            parts.append("<ul>" + "".join(
                f"<li><a href=\"{rel(d, l)}\">{os.path.basename(l)}</a></li>" for l in links) + "</ul>")
            if a.query_every and n % a.query_every == 0:
                qid = n // a.query_every
                query_ids.append(qid)
                parts.append(f"<p><a href=\"/list.php?id={qid}\">List {qid}</a></p>")
            if a.pdf_every and n % a.pdf_every == 0:
                name = f"files/doc{n}.pdf"
                pdfs.append(name)
                write(name, pdf(n))
                counts["others"] += 1
                parts.append(f"<p><a href=\"{rel(d, name)}\">Document {n}</a></p>")
            parts.append(f"<p>{FILLER * 4}</p>")
            write(f"{d}/page{n}.htm",
                  page_html(f"Page {n}", rel(d, "css/site.css"), rel(d, "index.htm"), "\n".join(parts)))
            counts["pages"] += 1

    if query_ids:
        write("list.php", page_html("List", "css/site.css", "index.htm",
                                    "<p>A list page.</p><p><a href=\"index.htm\">Home</a></p>"))
        counts["pages"] += len(query_ids)

    files = counts["pages"] + counts["images"] + counts["others"]
    print(f"pages={counts['pages']} images={counts['images']} others={counts['others']} files={files}")


if __name__ == "__main__":
    main()
