"""The comparison: an lxml-based extractor writing each table to a TSV file.

    python3 lxmltables.py page.html   (writes page.0.tsv, page.1.tsv, ...)
"""
import sys

import lxml.html


def tables(path):
    """Each table of the page as a list of rows of cell texts, white space
    collapsed."""
    doc = lxml.html.parse(path).getroot()
    for table in doc.iter("table"):
        yield [[" ".join(c.text_content().split()) for c in row if c.tag in ("td", "th")]
               for row in table.iter("tr")]


def main(path):
    stem = path.rsplit(".", 1)[0]
    for n, rows in enumerate(tables(path)):
        with open("%s.%d.tsv" % (stem, n), "w", encoding="utf-8") as out:
            for cells in rows:
                out.write("\t".join(cells) + "\n")


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        main(arg)
