#!/usr/bin/env python3
# A generated book's folder: PAGES pages (30,000 unless given) of about 3 KB
# of documentation-like text each, words drawn with a language's skew (a few
# very often, most rarely), identifiers, headings, one page in a hundred
# about "asyncio"; and an index.html. The same seed every time, so a book of
# fewer pages holds the first pages of a larger one.
#   bench/search/generate-book.py FOLDER [PAGES]
import itertools, os, random, sys
root = sys.argv[1]
pages = int(sys.argv[2]) if len(sys.argv) > 2 else 30000
random.seed(30000)
syllables = "ka lo mi ne ta ri so vu pe da gri stro bel cor fen mar tis quo lin zar ex op ul ism at ion ment ing".split()
common = "the of and to a in is that for it as with be on not this by are or from an which can if you value function return object module".split()
words = common + ["".join(random.choice(syllables) for _ in range(random.randint(2, 4))) for _ in range(60000)]
weights = [1.0 / (rank + 1) ** 1.05 for rank in range(len(words))]
cumulative = list(itertools.accumulate(weights))
def pick(n):
    return random.choices(words, cum_weights=cumulative, k=n)
def sentence(n):
    return " ".join(pick(n))
for page in range(pages):
    folder = os.path.join(root, "part%02d" % (page // 1000))
    os.makedirs(folder, exist_ok=True)
    title = "Chapter %d: %s" % (page, sentence(3))
    body = ["<h1>%s</h1>" % title]
    if page % 100 == 7:
        body.append("<p>See <code>asyncio.gather</code> for the event loop.</p>")
    for section in range(3):
        body.append("<h2>%s</h2>" % sentence(4))
        body.append("<p>%s.</p>" % sentence(70))
        body.append("<pre><code>def %s_%s(%s): return %s</code></pre>" % tuple(pick(4)))
    with open(os.path.join(folder, "p%d.html" % page), "w") as out:
        out.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head><body>%s</body></html>\n"
                  % (title, "\n".join(body)))
with open(os.path.join(root, "index.html"), "w") as out:
    out.write("<title>Generated book</title><p><a href=\"part00/p0.html\">Start</a></p>\n")
