#!/usr/bin/env python3
"""Make a folder's refresh pages ones zimwriterfs can follow.

zimwriterfs turns a page holding <meta http-equiv="refresh" content="0;URL=...">
into a ZIM redirect and stops the whole file at the first one it cannot
follow: a quoted URL, a URL with a #fragment, a target outside the folder or
on another site (rust-doc has all four). The size bench gives every format
the same folder, so it mends them in its copy before packing any: quotes and
fragments are taken off, and a refresh that leads out of the folder is
dropped, leaving the page's own link. Prints how many pages changed.
Usage: fix-refresh-redirects.py FOLDER
"""
import os
import re
import sys

REFRESH = re.compile(rb'(<meta http-equiv="refresh" content="\d+;\s*URL=)([^"]*)(")', re.I)


def mend(path, folder):
    with open(path, "rb") as page:
        text = page.read()
    found = REFRESH.search(text[:8192])
    if not found:
        return False
    url = found.group(2).decode("latin-1")
    target = url.strip("'\"").split("#")[0]
    if "://" in target or not os.path.isfile(os.path.normpath(os.path.join(folder, target))):
        text = text[:found.start()] + text[found.end():]
    elif target != url:
        text = text[:found.start(2)] + target.encode("latin-1") + text[found.end(2):]
    else:
        return False
    with open(path, "wb") as page:
        page.write(text)
    return True


def main():
    changed = 0
    for folder, _, names in os.walk(sys.argv[1]):
        for name in names:
            if name.endswith((".html", ".htm")) and mend(os.path.join(folder, name), folder):
                changed += 1
    print(changed)


if __name__ == "__main__":
    main()
