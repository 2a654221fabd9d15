#!/usr/bin/env python3
"""The lessons as pages of the browser edition's site (lessons/ of the site).

Writes OUT/index.html, the start page: the lessons' index (lessons/README.md)
and a list of the lessons, each with its page and a link that opens each of
its protocols in the program (../?protocol=NAME.toml); OUT/NAME.html for each
lesson page NAME.md, headed by the same links, with its figures (images/);
and copies the protocol files (*.toml), settings files (*.hxl) and figures
beside them. A lesson's protocols are the protocol files its page names
(lessons/NAME.hxl or NAME.toml, as the program's Help > Lessons finds them).
Links between the pages lead to their .html; links to the main README lead
to the site's readme.html.

Usage: web-lessons.py LESSONS_DIR OUT_DIR   (cmark renders the Markdown)
"""
import html
import pathlib
import re
import shutil
import subprocess
import sys

STYLE = (
    "<style>body { font: 15px/1.45 sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em; }\n"
    "pre { background: #f4f4f4; padding: .5em; overflow-x: auto; } code { font-size: 90%; }\n"
    "img { max-width: 100%; height: auto; }\n"
    "table { border-collapse: collapse; display: block; overflow-x: auto; }\n"
    "td, th { border: 1px solid #ccc; padding: 2px 6px; vertical-align: top; }\n"
    ".open { background: #eef4fb; border: 1px solid #b8cde6; padding: .4em .6em; }</style>\n"
)


def render(md):
    return subprocess.run(["cmark", str(md)], check=True, capture_output=True, text=True).stdout


def relink(body):
    """Links of the Markdown pages, made to lead to the site's pages."""
    body = re.sub(r'href="\.\./README\.md(#[^"]*)?"', lambda m: f'href="../readme.html{m.group(1) or ""}"', body)
    return re.sub(r'href="([\w\-]+)\.md(#[^"]*)?"', lambda m: f'href="{m.group(1)}.html{m.group(2) or ""}"', body)


def protocols_named(text, available):
    seen = []
    for m in re.finditer(r"(?:lessons/)?([A-Za-z0-9_][A-Za-z0-9_.\-]*?)\.(?:hxl|toml)\b", text):
        name = m.group(1)
        if name in available and name not in seen:
            seen.append(name)
    return seen


def open_links(names):
    if not names:
        return ""
    links = ", ".join(
        f'<a class="protocol" href="../?protocol={html.escape(n)}.toml">{html.escape(n)}.toml</a>' for n in names
    )
    return f'<p class="open">Open in the program: {links}</p>\n'


def page(title, body):
    return (
        '<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width">\n'
        f"<title>hhcalc: {html.escape(title)}</title>\n{STYLE}</head>\n<body>\n{body}</body>\n</html>\n"
    )


def main():
    src, out = (pathlib.Path(p) for p in sys.argv[1:3])
    out.mkdir(parents=True, exist_ok=True)
    available = {p.stem for p in src.glob("*.toml")}
    for f in sorted(src.glob("*.toml")) + sorted(src.glob("*.hxl")):
        shutil.copyfile(f, out / f.name)
    if (src / "images").is_dir():
        (out / "images").mkdir(exist_ok=True)
        for f in sorted((src / "images").glob("*.png")):
            shutil.copyfile(f, out / "images" / f.name)

    lessons = []
    for md in sorted(src.glob("*.md")):
        if md.name == "README.md":
            continue
        text = md.read_text(encoding="utf-8")
        m = re.search(r"^#\s+(.+)$", text, flags=re.M)
        title = m.group(1).strip() if m else md.stem
        names = protocols_named(text, available)
        lessons.append((md.stem, title, names))
        body = relink(render(md))
        nav = '<p><a href="index.html">Lessons</a> · <a href="../">the program</a></p>\n'
        (out / f"{md.stem}.html").write_text(page(title, nav + open_links(names) + body), encoding="utf-8")

    # The index's own order of the lessons, then any other page.
    index_md = src / "README.md"
    # (its list of pages, one "- [Title](page.md)" a line: the prose above it links some pages too)
    order = (
        re.findall(r"^- \[[^\]]*\]\(([\w\-]+)\.md\)", index_md.read_text(encoding="utf-8"), re.M)
        if index_md.exists()
        else []
    )
    lessons.sort(key=lambda l: (order.index(l[0]) if l[0] in order else len(order), l[0]))
    rows = "".join(
        f'<tr><td><a href="{n}.html">{html.escape(t)}</a></td><td>'
        + (", ".join(f'<a class="protocol" href="../?protocol={p}.toml">{p}.toml</a>' for p in ps) or "-")
        + "</td></tr>\n"
        for n, t, ps in lessons
    )
    listing = (
        '<h2 id="lessons-and-their-protocols">The lessons and their protocols</h2>\n'
        "<p>Each protocol's link opens the program with that protocol in force.</p>\n"
        f"<table>\n<tr><th>Lesson</th><th>Open in the program</th></tr>\n{rows}</table>\n"
    )
    intro = relink(render(index_md)) if index_md.exists() else "<h1>Lessons</h1>\n"
    (out / "index.html").write_text(page("Lessons", '<p><a href="../">The program</a></p>\n' + intro + listing), encoding="utf-8")


if __name__ == "__main__":
    main()
