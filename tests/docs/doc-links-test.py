#!/usr/bin/env python3
"""The README and the documents under docs/ hold together: every link between
them leads to a file that exists and, with a #name, to a heading of that file;
every document is linked from the README; and the README opens with the two
commands a newcomer runs, the second being the one CI runs.
Usage: doc-links-test.py SOURCE_DIR"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1])
failures = []


def fail(message):
    failures.append(message)


def prose_lines(path):
    """The file's lines outside fenced code blocks."""
    inside = False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith("```"):
                inside = not inside
                continue
            if not inside:
                yield line.rstrip("\n")


def anchors(path):
    """The names GitHub gives the file's headings, #name-1 and on for repeats."""
    names, seen = set(), {}
    for line in prose_lines(path):
        heading = re.match(r"#{1,6} +(.*?) *#* *$", line)
        if not heading:
            continue
        text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.group(1)).lower()
        name = re.sub(r"[^\w\- ]", "", text).replace(" ", "-")
        count = seen.get(name, 0)
        seen[name] = count + 1
        names.add(name if count == 0 else f"{name}-{count}")
    return names


readme = os.path.join(root, "README.md")
docs_dir = os.path.join(root, "docs")
documents = sorted(os.path.join(docs_dir, name) for name in os.listdir(docs_dir) if name.endswith(".md"))
if not documents:
    fail("docs/ holds no document")

linked_from_readme = set()
for page in [readme] + documents:
    shown = os.path.relpath(page, root)
    for line in prose_lines(page):
        # Inline code may show link syntax without being a link.
        for target in re.findall(r"\]\(([^)\s]+)\)", re.sub(r"`[^`]*`", "", line)):
            if re.match(r"[a-z]+:", target):
                continue
            file_part, _, name = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
            if not os.path.isfile(linked):
                fail(f"{shown} links to {target}: there is no {os.path.relpath(linked, root)}")
                continue
            if name and name not in anchors(linked):
                fail(f"{shown} links to {target}: {os.path.relpath(linked, root)} has no heading named #{name}")
            if page == readme:
                linked_from_readme.add(linked)

for document in documents:
    if document not in linked_from_readme:
        fail(f"the README does not link to {os.path.relpath(document, root)}")

# The first code block of the README: the two commands, and nothing before them but prose.
with open(readme, encoding="utf-8") as text:
    blocks = re.findall(r"^```[a-z]*\n(.*?)^```", text.read(), re.S | re.M)
first = [line.split("#")[0].strip() for line in blocks[0].splitlines()] if blocks else []
if first != ["scripts/open-sample.sh", "scripts/test.sh"]:
    fail(f"the README's first commands are {first}, not scripts/open-sample.sh and scripts/test.sh")
with open(os.path.join(root, ".ci", "run"), encoding="utf-8") as ci:
    if "exec scripts/test.sh" not in ci.read():
        fail(".ci/run does not run scripts/test.sh, the README's test command")

for message in failures:
    print("FAIL:", message, file=sys.stderr)
print(f"{len(documents)} documents and the README checked; {len(failures)} problems")
sys.exit(1 if failures else 0)
