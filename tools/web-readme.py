#!/usr/bin/env python3
"""The README as a page of the browser edition's site (readme.html).

Its headings get anchors (the section's title in lower case, spaces as
hyphens, other punctuation dropped; ui.js makes the same from a help page's
<cite>), pictures are left out (their text stays), and every section a help
page names in its "Read more in the README" line must be one of its headings:
a help page that names a section the README lost fails the build.

Usage: web-readme.py README.md HELP_DIR OUT.html   (cmark renders the Markdown)
"""
import html
import pathlib
import re
import subprocess
import sys


def slug(title):
    return re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")


def text_of(fragment):
    return " ".join(html.unescape(re.sub(r"<[^>]+>", "", fragment)).split())


def main():
    readme, help_dir, out = sys.argv[1:4]
    body = subprocess.run(["cmark", readme], check=True, capture_output=True, text=True).stdout
    titles, seen = set(), {}

    def heading(m):
        title = text_of(m.group(2))
        titles.add(title)
        s = slug(title)
        n = seen.get(s, 0)
        seen[s] = n + 1
        anchor = s if n == 0 else f"{s}-{n}"
        return f'<h{m.group(1)} id="{anchor}">{m.group(2)}</h{m.group(1)}>'

    body = re.sub(r"<h([1-6])>(.*?)</h\1>", heading, body, flags=re.S)
    body = re.sub(r'<img [^>]*alt="([^"]*)"[^>]*/?>', r"<em>[\1]</em>", body)

    missing = []
    for page in sorted(pathlib.Path(help_dir).glob("*.html")):
        for para in re.findall(r'<p class="readme">(.*?)</p>', page.read_text(encoding="utf-8"), flags=re.S):
            for cite in re.findall(r"<cite>(.*?)</cite>", para, flags=re.S):
                title = text_of(cite)
                if title not in titles:
                    missing.append(f"{page.name}: section \"{title}\"")
                elif seen.get(slug(title), 0) > 1:
                    missing.append(f"{page.name}: section \"{title}\" is not the only one of its name")
    if missing:
        sys.exit("web-readme: the README has no such section:\n  " + "\n  ".join(missing))

    pathlib.Path(out).write_text(
        '<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width">\n<title>hhcalc: README</title>\n'
        "<style>body { font: 15px/1.45 sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em; }\n"
        "pre { background: #f4f4f4; padding: .5em; overflow-x: auto; } code { font-size: 90%; }\n"
        "table { border-collapse: collapse; display: block; overflow-x: auto; }\n"
        "td, th { border: 1px solid #ccc; padding: 2px 6px; vertical-align: top; }</style>\n"
        "</head>\n<body>\n" + body + "</body>\n</html>\n",
        encoding="utf-8",
    )


if __name__ == "__main__":
    main()
