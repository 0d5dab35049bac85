"""The comparison: an lxml-based extractor writing each table to a TSV file.

    python3 lxmltables.py page.html   (writes page.0.tsv, page.1.tsv, ...)
"""
import sys

import lxml.html


def main(path):
    doc = lxml.html.parse(path).getroot()
    stem = path.rsplit(".", 1)[0]
    for n, table in enumerate(doc.iter("table")):
        with open("%s.%d.tsv" % (stem, n), "w", encoding="utf-8") as out:
            for row in table.iter("tr"):
                cells = [" ".join(c.text_content().split()) for c in row if c.tag in ("td", "th")]
                out.write("\t".join(cells) + "\n")


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        main(arg)
