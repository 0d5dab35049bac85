# HTML's rules against their reference: pandas' lxml reader of tables
# (sections, spans, text, links, hidden elements) and lxml's tree (which
# tables there are, their attributes, which pandas' default match selects),
# on small pages made by hand for each rule and on generated ones, whole and
# fed in pieces.
import io
import random
import re

import pytest

from cellsift import _cellsift

lxmlhtml = pytest.importorskip("lxml.html")
pandashtml = pytest.importorskip("pandas.io.html")

LINKS = {None: 0, "header": 1, "body": 2, "footer": 4, "all": 7}


def ours(data, displayed_only=True, links=None, texts=False, pieces=None):
    """Every table, in document order, as the HtmlParser gives it."""
    p = _cellsift.HtmlParser(displayed_only, LINKS[links], texts)
    got = []
    at = 0
    for n in pieces or []:
        got += p.feed(data[at:at + n])
        at += n
    got += p.feed(data[at:])
    got += p.finish()
    return sorted(got, key=lambda t: t[0])


def selected(data, displayed_only=True, links=None, pieces=None):
    """(head, body, foot) of the tables pandas' default match selects."""
    return [(t[5], t[6], t[7]) for t in ours(data, displayed_only, links, pieces=pieces)
            if t[3] and not (displayed_only and t[2])]


def reference(data, displayed_only=True, links=None):
    """pandas' own (head, body, foot); None where pandas fails on the page."""
    p = pandashtml._LxmlFrameParser(io.BytesIO(data), re.compile(".+"), None, "utf-8", displayed_only, links)
    try:
        doc = p._build_doc()
    except Exception:
        return None
    try:
        tables = p._parse_tables(doc, p.match, p.attrs)
    except ValueError:
        return []
    try:
        return [p._parse_thead_tbody_tfoot(t) for t in tables]
    except ValueError:
        return None    # int() of a bad span


def tree(data):
    """lxml's tree as pandas has it, <br> tails and all."""
    parser = lxmlhtml.HTMLParser(recover=True, encoding="utf-8")
    root = lxmlhtml.parse(io.BytesIO(data), parser=parser).getroot()
    if root is None:
        return None
    for br in root.xpath("*//br"):
        br.tail = "\n" + (br.tail or "")
    return root


def treefacts(data):
    """Per table of the tree: attributes, hidden, matched by ".+", and the
    first text child of every element below it."""
    root = tree(data)
    if root is None:
        return []
    tables = root.xpath("//table")
    matched = set(root.xpath("//table//*[re:test(text(), '.+')]/ancestor::table",
                             namespaces={"re": "http://exslt.org/regular-expressions"}))
    facts = []
    for t in tables:
        first = [(e.xpath("text()") or [""])[0] for e in t.iterdescendants() if isinstance(e.tag, str)]
        hidden = "display:none" in t.attrib.get("style", "").replace(" ", "")
        facts.append((dict(t.attrib), hidden, t in matched, first))
    return facts


def same(html, displayed_only=True, links=None):
    data = html.encode("utf-8") if isinstance(html, str) else html
    want = reference(data, displayed_only, links)
    if want is not None:
        assert selected(data, displayed_only, links) == [tuple(w) for w in want], html
    got = [(t[1], t[2], t[3], t[4]) for t in ours(data, texts=True)]
    assert got == treefacts(data), html


NONCHARS = [
    "<table><tr><td>a\ufffe</td><td>b\uffff</td><td>\ufffec</td></tr></table>",
    "<table><tr><td>\ufffe<b></b>data</td></tr></table>",
    "<table><tr><td>\ufffe\uffff<b>y</b>tail</td><td>\ufffe</td></tr></table>",
    "<table><tr><td>\uffbe<b></b>data</td><td>\uffef\ufffd</td></tr></table>",
    "<table><tr><td>\uffff\n<b></b>data</td></tr></table>",
    "<table><tr><td>x\ufffe<b></b>data</td></tr></table>",
]

# Small pages, a few for each rule.
CASES = {
    "implied ends": [
        "<table><tr><td>a<td>b<tr><td>c</table>",
        "<table><td>loose<tr><th>h</table>",
        "<p>x<table><tr><td>1</td></tr></table>",
        "<table><tr><td>a</tr><td>b</td></table>",
        "<table><tr><td><div>a</td><td>b</div></td></tr></table>",
        "<table><tr><td>a</table></td>after<table><tr><td>b</table>",
        "<div><table><tr><td>a</div>b</td></tr></table>",
        "<table><tr><td>a</span></b></tr></div>x</td></tr></table>",
        "<table><tr><td>open cell",
        "<table><tr><td>x</td></tr></table></body></html><table><tr><td>after html</td></tr></table>",
        "<html><body><table><tr><td>a<body/>b</td></tr></table>",
        "<table><tr><td>1<li>2<li>3</td></tr></table>",
        "<table><caption>cap<tr><td>x</table>",
        "<table><colgroup><col><col><tr><td>x</table>",
        "<table><tr><td>a<p>b<p>c</td></tr></table>",
    ],
    "sections": [
        "<table><thead><tr><th>a<th>b</thead><tbody><tr><td>1<td>2</tbody><tfoot><tr><td>f1<td>f2</tfoot></table>",
        "<table><thead><th>x</th><th>y</th></thead><tr><td>1<td>2</table>",
        "<table><thead><tr><td>h</tr><th>pseudo</th></thead><tbody><tr><td>b</table>",
        "<table><tbody><tr><td>1</tbody><tr><td>root</tr><tbody><tr><td>2</tbody></table>",
        "<table><tfoot><tr><td>f</tfoot><tbody><tr><td>b</table>",
        "<table><thead></thead><tr><th>only th</th></tr><tr><td>d</td></tr></table>",
        "<table><tr></tr><tr><th>a</th></tr><tr><td>b</td></tr></table>",
        "<table><tr><th>a</th><td>b</td></tr><tr><th>c</th></tr></table>",
        "<table><tbody><thead><tr><td>both</td></tr></thead></tbody></table>",
    ],
    "nesting": [
        "<table><tr><td>out<table><tr><td>in</td></tr></table>tail</td><td>2</td></tr></table>",
        "<table><tbody><tr><td><table><tr><td>deep</td></tr></table></td></tr></tbody></table>",
        "<table><tr><td><table><thead><tr><th>h</th></tr></thead><tbody><tr><td>x</td></tr></tbody></table>"
        "</td></tr></table>",
        "<table><tr><td><table><tfoot><tr><td>f</td></tr></tfoot></table></td></tr></table>",
        "<table><tbody><tr><td><div><tr><td>stray row</td></tr></div></td></tr></tbody></table>",
        # Rows that end inside a row of the same table, before its last
        # cells: theirs come first, and the table inside is in both.
        "<table><tbody><tr><td>1</td><td><div><tr><td>n1</td></tr><tr><td>n2</td><td>n3</td></tr></div></td>"
        "<td>after</td></tr><tr><td>next</td></tr></tbody></table>",
        "<table><tbody><tr><td>a</td><td><table><tr><td>in1</td></tr><tr><td>in2</td></tr></table></td>"
        "<td>b</td></tr></tbody></table>",
        "<table><thead><td>own</td><tr><th>h</th></tr><td>own2</td></thead><tr><td>b</td></tr></table>",
        # An inner cell's text is the outer cell's too, unless hidden there.
        "<table><tr><td>out <table><tr><td style='display:none'>hid</td><td>in <a href='i'>l</a></td></tr>"
        "<tr><td>2nd</td></tr></table> tail</td><td style='display:none'>gone</td><td>last</td></tr></table>",
        "<table><tr><td>a<span style='display:none'><table><tr><td>hidden table</td></tr></table></span>b</td>"
        "<td>c<table><tr><td>x<table><tr><td>y</td></tr></table>z</td></tr></table>d</td></tr></table>",
        "<table><tr><td>" * 12 + "x" + "</td></tr></table>" * 12,
        "<div>" * 250 + "<table><tr><td>deep</td></tr></table>",
        "<div>" * 300 + "<table><tr><td>too deep</td></tr></table>",
    ],
    "spans": [
        "<table><tr><td colspan=2>a<td>b<tr><td>c<td>d<td>e</table>",
        "<table><tr><td rowspan=2>a<td>b<tr><td>c<tr><td>d<td>e</table>",
        "<table><tr><td rowspan=3 colspan=2>a<td>b</table>",
        "<table><tr><td colspan=0>gone<td>b<tr><td rowspan=0>one<td>c</table>",
        "<table><tr><td colspan=-1>neg<td colspan=' 2 '>sp<td colspan=+2>plus<td colspan=1_0>us</table>",
        "<table><tr><td colspan>empty<td colspan=''>empty2<td rowspan=2 rowspan=5>dup</table>",
        "<table><thead><tr><th colspan=3>h</thead><tr><td>1<td rowspan=2>2<td>3<tr><td>4<td>5</table>",
    ],
    "text": [
        "<table><tr><td>a\n b</td><td> a \n b </td><td>a\tb</td><td>a\t\tb</td><td>a\r\n\r\nb</td></tr></table>",
        "<table><tr><td>&nbsp;x&nbsp;</td><td>a&nbsp;&nbsp;b</td><td>a&nbsp;b</td><td>\u3000y\u2028</td></tr></table>",
        "<table><tr><td>a<br>b</td><td><br>lead</td><td>x<br/><br/>y</td><td>z<br></td></tr></table>",
        "<table><tr><td>\x1c\x1dx\x1e\x1f</td><td>\x01\x0b\x0cy</td><td>a\x00b</td></tr></table>",
        "<table><tr><td>a<!-- hidden comment -->b<?pi x?>c</td></tr></table>",
        "<table><tr><td>a<b>b</b><i>c</i> d</td></tr></table>",
        "<table><tr><td>x</td></tr></table><!-- never ended <table><tr><td>lost</td></tr></table>",
        "<!DOCTYPE html><table><tr><td>a<!DOCTYPE x></td><td>b</td></tr></table>",
        "<table><tr><td>a<!-- x --!>b<!---->c</td></tr></table>",
        # Runs of eight bytes and more, white space on either side of each
        # eighth byte, and a byte above 0x7F after a long plain start.
        "<table><tr><td>abcdefgh  ijklmnop\tqrstuvwx\r\nyz</td><td>abcdefghijklmnopqrstuvwxyz0123456789</td>"
        "<td>   abcdefghij   </td><td>abcdefg\x1chijklmno\x1d\x1epqrstuv</td><td>abcdefgh\n</td></tr>"
        "<tr><td>abcdefghijklmnop\u00a0\u00a0qrstuvwx yz</td><td>abcdefghijklmnopq\u3000</td>"
        "<td>a<b>b</b>cdefghijklmno\ufffep q</td><td>abcdefg h\ti\t\tjklmnopq</td></tr></table>",
        # Texts shorter than a word, white space at either end or inside,
        # read a word at a time past their end.
        "<table><tr><td>a </td><td> b</td><td>abcdefg </td><td>abcdefgh</td><td>abcdefg\n</td><td>ab  cd</td>"
        "<td>a\tb</td><td>\u00e9 </td><td> </td><td>x</td><td>abcdefghi </td><td>1\r\n2</td></tr></table>",
        # Characters above 0x7F that are no white space, among white space
        # that is, and with white space above 0x7F after them.
        "<table><tr><td>\u00e9  x\n\ny \u00a9</td><td> \u2014a\tb\u2014 </td><td>\u65e5\u672c \t \u8a9e</td>"
        "<td>\u00e9\u00a0 b</td><td>x \U0001F600\r\n</td><td>abcdefg\u00e9hijklmn\u00a0\u2003op</td></tr></table>",
    ],
    # U+FFFE and U+FFFF are no text to the parser: text of them alone is no
    # text node, and the first text child is then one after a child element.
    "dropped code points": NONCHARS,

    "references": [
        "<table><tr><td>&amp;&lt;&gt;&quot;&apos;&nbsp;&copy;&mdash;&rsquo;&hellip;&euro;&thetasym;</td></tr></table>",
        "<table><tr><td>&#65;&#x42;&#X43;&#169;&#8217;&#x1F600;&#39;</td></tr></table>",
        "<table><tr><td>&amp &copy x &foo; &AMP; &Eacute;&eacute;&AElig;&aelig;</td></tr></table>",
        "<table><tr><td>&#0;&#x0;&#1114112;&#xD800;&#128;&#x9f;&#xFFFE;&#xFFFF;&#;&#x;&#</td></tr></table>",
        "<table><tr><td>&#65a &#x41g &amp;amp; &&amp; &#9;&#10;&#13;</td></tr></table>",
        "<table><tr><td>&copy;</td><td>&cop</td><td>&c</td><td>&</td><td>&co",
    ],
    "markup": [
        "<table><tr><td a='x>y' b=\"<td>\">v</td></tr></table>",
        "<TABLE><TR><TD>upper</TD></TR></TABLE>",
        "<table><tr><td>a</td><tdx>b</tdx><thx>c</table>",
        "<table><tr><td><script>var s = '<table><tr><td>no</td></tr></table>';</script>y</td></tr></table>",
        "<table><tr><td><style>td { x: '</td>' }</style>z</td></table>",
        "<table><tr><td><script>a</scriptx>b</SCRIPT>c</td></tr></table>",
        "<table><tr><td><script></td>x</script>y</td></tr></table>",
        "<script><noscript>n</noscript><table><tr><td>t</td></tr></table>",
        # A script or a style holds no element: what opens after one opens
        # beside it, and raw text comes back only in the next.
        "<table><tr><td><script/><b>q</b><style></b>s</style>r</td><td><script></td>t</script>u</td></tr></table>",
        "<table><tr><td><script><noscript>n</noscript>m</td><td><style><p>x</style><p>y</td></tr></table>",
        "<table><tr><td>a</ b>c</>d<_x>e<? y>f</td></tr></table>",
        "<table border cellpadding=2 Border=5 nowrap style='a:b' data-x=&amp;q title=\"&#0;cut\"><tr><td>v</table>",
        "<table/><tr><td>not in</td></tr>",
        "<table id=1/2><tr><td>a</td></tr></table>",
        "<table><tr><td " + "x" * 120 + "=1>long</td></tr></table>",
        "<table " + " ".join("a%d=%d a%d=again" % (i % 30, i, i % 30) for i in range(60)) + "><tr><td>many</table>",
    ],
    "ends": [
        # The current element's end tag in any case, and ones a byte from it
        # by the bit of case where that bit makes no letter.
        "<table><tr><td><h1>a</h\x11>b</H1>c</td><td>d</TD\x1e<td>e</tD ><td>f</td/>g</tr></table>",
        "<table><tr><th><b>x</B>y</bx>z</th><td><p>p</P>q</td><td><a href=u>l</A></td></tr></TR></table>",
        "<table><thead><tr><th>h</th></tr></THEAD><tbody><tr><td>b</tbody></table><table><tr><td>t</td></tr>",
    ],
    "hidden": [
        "<table><tr><td>a<span style='display:none'>h</span>tail<b>x</b></td></tr></table>",
        "<table><tr style='display: none'><td>row</td></tr><tr><td>shown</td></tr></table>",
        "<table><tr><td style='display:none'>c1</td><td>c2</td></tr></table>",
        "<table style='display:none'><tr><td>hidden table</td></tr></table><table><tr><td>v</td></tr></table>",
        "<table><tr><td><div style='display:none'><table><tr><td>inner</td></tr></table></div>x</td></tr></table>",
        "<table><tr><td>a<br style='display:none'>b</td></tr></table>",
        "<table><tr><td><span style='DISPLAY:NONE'>upper</span><span style='display:\tnone'>tab</span></td></tr></table>",
        "<table><thead style='display:none'><tr><th>h</th></tr></thead><tr><td>b</td></tr></table>",
        "<table><tr><td>1<span style='display:none'>2</span></td></tr></table>",
    ],
    "links": [
        "<table><tr><td><a href='u1'>a</a><a href='u2'>b</a></td><td>no</td><td><a>none</a></td></tr></table>",
        "<table><thead><tr><th><a href='h'>H</a></th></tr></thead><tr><td><a href>e</a></td></tr>"
        "<tfoot><tr><td><a href='f&amp;g'>F</a></td></tr></tfoot></table>",
        "<table><tr><td><table><tr><td><a href='in'>i</a></td></tr></table><a href='out'>o</a></td></tr></table>",
        "<table><tr><td><span style='display:none'><a href='h'>h</a></span><a href='v'>v</a></td></tr></table>",
        "<table><tr><td colspan=2><a href='s'>span</a></td></tr></table>",
    ],
}

ALLCASES = [(rule, html) for rule, pages in CASES.items() for html in pages]


@pytest.mark.parametrize("rule,html", ALLCASES, ids=["%s-%d" % (r, i) for i, (r, _) in enumerate(ALLCASES)])
def test_case_as_pandas(rule, html):
    for displayed_only in (True, False):
        for links in (None, "all"):
            same(html, displayed_only, links)


# Cells of the commonest shapes, which the pass takes whole when the piece
# holds enough after them, each beside its near misses; in a row of a table
# of its own and with a row before it, in a head row, in a row of two
# sections, in a table in a cell, and in rows whose start tags are taken at
# once or not. As pandas reads them, and the same fed a byte at a time,
# which takes none whole.
CELLSHAPES = [
    "<td>1</td>", "<TD>x</Td>", "<th>h</th>", "<td></td>", "<td>\n</td>", "<td>\n\n</td>", "<td>  a \t b </td>",
    '<td align="right">1,234</td>', '<td a="1" b="">x</td>', '<td a="1"b="2">x</td>', "<td a='1'>x</td>",
    "<td a=1>x</td>", "<td a>x</td>", '<td data-x="1">x</td>', '<td A="1">x</td>', '<td abcdefgh="1">x</td>',
    '<td style="display:none">h</td>', '<td Style="DISPLAY:none">h</td>', '<td colspan="2">s</td>',
    '<td rowspan="2">s</td>', '<td a="x>y">v</td>', "<td><b>bold</b></td>", "<td><B>x</b></TD>",
    "<td><b>x</b> </td>", "<td> <b>x</b></td>", "<td><b>x</i></td>", "<td><b>x</td>", "<td><b></b></td>",
    "<td><b>\n</b></td>", '<td><a href="/u">link</a></td>', '<td><a href="/u?a&amp;b">l</a></td>',
    '<td><a href="">e</a></td>', '<td><a title="t" href="/1" HREF="/2">x</a></td>', "<td><a>none</a></td>",
    '<td><a style="display:none" href="/h">h</a></td>', '<td><span class="c">s</span></td>', "<td><br>x</td>",
    '<td><img src="i">x</td>', "<td><p>para</p></td>", "<td><h1>x</h1></td>", "<td><b.x>x</b.x></td>",
    "<td><x-y>x</x-y></td>", "<td><table><tr><td>in</td></tr></table></td>", "<td><script>s</script></td>",
    "<td><b><i>x</i></b></td>", "<td>a&amp;b</td>", "<td>caf\u00e9</td>", "<td>\ufffex</td>", "<td>x\x01y</td>",
    "<td>x</th>", "<th>x</td>", "<td>x</td >", "<td>x</t>", "<td>x</tdd>", "<td>x", "<td/>x</td>",
    "<td>" + "long text " * 10 + "</td>", '<td a="' + "v" * 40 + '">x</td>',
    '<td><a href="' + "/p" * 30 + '">x</a></td>', "<td><a href='/q'>q</a></td>",
    "<td>&#169;986</td>", "<td>&mdash;963 &gt;305</td>", "<td>x&amp;</td>", "<td>&#x41;&#X42;&#67</td>",
    "<td>&#;&#x;&#0;&#99999999999;</td>", "<td>&bogus; &amp &ampx; & x &</td>", "<td>&abcdefghijkl;</td>",
    "<td>&nbsp;a&nbsp;&nbsp;b&nbsp;</td>", "<td>&#xFFFE;x&#65535;</td>", "<td>&#65279;&#xFFEF;</td>",
    "<td>&#10;&#10;</td>", "<td><b>&copy;</b></td>", "<td>&lt;b&gt;&#x3c;i>" + "&amp;" * 12 + "</td>",
    # Characters above 0x7F, some of them Python's white space.
    "<td>\u2014963 \u00e9\u00bd</td>", "<td>a\u00a0b \u3001\u3000\u3000c</td>", "<td>\u2003x\u205f</td>",
    "<td>x\u1680\u2028y\u0085</td>", "<td>&#8195;&mdash;&#x2009;&#8212;&#8239;</td>",
]

CELLTABLES = [
    "<table><tr>%s%s</tr><tr><td>z</td></tr></table>",
    "<table><tr><td>first</td></tr><tr>%s<td>y</td>%s</tr></table>",
    "<table><thead><tr>%s</tr></thead><tbody><tr>%s</tr></tbody></table>",
    "<table><thead><tr><th>h</th></tr><tr>%s</tr></thead><tr>%s</tr></table>",
    "<table><tr><td>out<table><tr>%s%s</tr></table></td></tr></table>",
    '<table><tr class="r">%s</tr><tr class="r">%s</tr></table>',
    '<table><tr style="display:none">%s</tr><TR a="1" >%s</tr><tr><tr class="s">x</table>',
    # Rows and cells set out on lines of their own, as most pages have them.
    '<table>\n<tbody>\n <tr class="r">\n  %s\n </tr>\n <tr class="r">\n\t%s\r\n </tr>\n</tbody>\n</table>',
    # A table in a cell, whose cells' texts and the blanks between them are
    # the outer cell's, or not, behind a hidden element; and its links.
    '<table><tr><td>out <table>\n <tr>\n  %s\n  %s\n </tr>\n</table> tail</td><td>b</td></tr></table>',
    '<table><tr><td>o<div style="display:none"><table><tr>%s %s</tr></table></div>t</td></tr></table>',
    '<table><tr><td><a href="/o">o</a><table><tr><td>x</td>\n%s\n%s</tr></table></td></tr></table>',
    # A lone tab between two cells stays one, in the outer cell's text,
    # whether the cell after it is taken at once or not.
    '<table><tr><td>o<table><tr><td>x</td>\t%s\t%s</tr></table></td></tr></table>',
    '<table><tr><td>o<table><tr> <td>x</td>\t%s\t%s</tr></table></td></tr></table>',
    # Sections ended and begun between rows, with blanks between, in a
    # table of its own and in a cell, the blanks the outer cell's text
    # unless hidden; a table's end followed by text.
    '<table>\n<thead><tr>%s</tr></thead>\n<tbody>\n <tr>%s</tr>\n</tbody>\n<TFOOT><tr><td>f</td></tr></TFOOT>\n'
    '</table>\nafter',
    '<table><tr><td>o <table>\n<thead>\n<tr>%s</tr>\n</thead>\n<TBODY>\n<tr>%s</tr>\n</tbody>\n</table> t</td></tr>'
    '</table>',
    '<table><tr><td>o<div style="display:none"><table><thead><tr>%s</tr></thead> <tbody> <tr>%s</tr> </tbody>'
    '</table></div>t</td></tr></table>',
    '<table><thead><tr>%s</tr>\t</thead><tbody ><tr>%s</tr></tbody ></table >x<table><tbody>\t<tr><td>y</td></tr>'
    '</tbody></table>',
    # A lone tab at each place between rows and sections of a table in a
    # cell: the outer cell's text, one tab between two words, or not when
    # hidden.
    '<table><tr><td>o<table><tr>%s%s\t</tr><tr><td>z</td></tr></table>t</td></tr></table>',
    '<table><tr><td>o<table><thead><tr>%s</tr></thead>\t<tbody><tr>%s</tr></tbody></table>t</td></tr></table>',
    '<table><tr><td>o<table><tbody>\t<tr>%s%s</tr>\t<tr><td>z</td></tr></tbody></table>t</td></tr></table>',
    '<table><tr><td>o<table><tr>%s</tr></tbody>\t<tr>%s</tr>\t</table>t</td></tr></table>',
    '<table><tr><td>o<table><tbody style="display:none"><tr>%s</tr>\t<tr>%s</tr></tbody><tr><td>z</td></tr></table>'
    '</td></tr></table>',
    '<table><tr><td>o<table><tr style="display:none">%s</tr>\t<tr>%s</tr>\t</table>t</td></tr></table>',
    "<table><tr><td>o<table><tr>%s</tr>\t<tr class='c'>%s</tr></table>t</td></tr></table>",
    # A row opened in the place of the one before, with a table in a cell
    # whose rows go into the outer table before the row's cells.
    '<table><tbody>\n <tr>\n  <td>a</td>\n </tr>\n <tr>\n  %s\n  <td>n<table><tr><td>i</td></tr></table></td>\n'
    '  %s\n </tr>\n</tbody></table>',
]


@pytest.mark.parametrize("shape", range(len(CELLSHAPES)))
def test_cells_taken_whole_as_pandas(shape):
    cell = CELLSHAPES[shape]
    for t in CELLTABLES:
        data = ((t % (cell, cell)) + " " * 100).encode("utf-8", "surrogateescape")
        for displayed_only in (True, False):
            for links in (None, "all"):
                same(data, displayed_only, links)
                whole = ours(data, displayed_only, links)
                assert ours(data, displayed_only, links, pieces=[1] * len(data)) == whole, data


# Rows that repeat the bytes between two cells, which the pass knows again
# at one look once read: each kind of cell, the blanks and what they do in
# a table not yet matched or in an outer cell, and bytes that are nearly
# the same.
SEAMS = [
    "<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr></table>",
    "<table><tr><td>a</td> <td>b</td> <td>c</td></tr></table><table><tr><td></td> <td></td> <td></td></tr></table>",
    "<table><tr><td><i>x</i></td>\n <td><i>y</i></td>\n <td><em>z</i></td>\n <td><em>w</em></td></tr></table>",
    "<table><tr><td><b>x</b></td><td><b>y</b></td><td><b>z</td><td>w</b></td><td><a>v</a></td><td><a>u</b></td>"
    "</tr></table>",
    "<table><tr><td>a</td>\n<td>b</td>\n<TD>c</TD>\n<td>d</Td>\n<td>e</td>\n<td>f</td></tr></table>",
    "<table><tr><td>a</td>\n  <td>b</td>\n  <td>c</td>\n <td>d</td>\n\t<td>e</td>\n  <td>f</td></tr></table>",
    '<table><tr><td>a</td><td class="x">b</td><td class="x">c</td><td class="y">d</td><td class="x">e</td>'
    "<td>f</td></tr></table>",
    "<table><tr><th>a</th> <th>b</th> <th>c</th> <td>d</td> <th>e</th> <th>f</th></tr></table>",
    "<table><tr><td>o<table><tr><td>a</td>\t<td>b</td>\t<td>c</td></tr></table>t<table><tr><td>d</td>\t<td>e</td>"
    "\t<td>f</td></tr></table></td></tr></table>",
    '<table><tr><td>o<div style="display:none"><table><tr><td>a</td>\t<td>b</td>\t<td>c</td></tr></table></div>'
    "<table><tr><td>d</td>\t<td>e</td>\t<td>f</td></tr></table></td></tr></table>",
    # From a row's end to the next row's first cell.
    '<table>\n<tr class="odd"><td>a</td></tr>\n<tr class="even"><td>b</td></tr>\n<tr class="odd"><td>c</td></tr>\n'
    '<tr class="even"><td>d</td></tr>\n<tr class="odd"><TD>e</td></tr>\n<tr class="even"><td>f</td></TR>\n'
    '<tr class="even"><th>g</th></tr>\n<tr class="even"><td>h</td></tr>\n</table>',
    "<table><tbody><tr><td>a</td></tr></tbody><tbody><tr><td>b</td></tr></tbody><tbody><tr><td>c</td></tr></tbody>"
    "<tbody><tr><td>d</td></tr></tbody></table>",
    "<table><thead><tr><td>a</td></tr></thead><tbody><tr><td>b</td></tr></tbody></table>"
    "<table><thead><tr><td>c</td></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
    # Blanks that match ".+" as the first text of their element, in a table
    # that nothing else matches.
    "<table><tbody><tr><td>a</td></tr> <tr><td>b</td></tr> <tr><td>c</td></tr></tbody></table>"
    "<table><tbody><tr><td></td></tr> <tr><td></td></tr> <tr><td></td></tr></tbody></table>",
    "<table><tr><td>a</td></tr><tr> <td>b</td></tr><tr> <td>c</td></tr></table>"
    "<table><tr><td></td></tr><tr> <td></td></tr><tr> <td></td></tr></table>",
    "<table><tr><td>o<table><tr><td>a</td></tr>\t<tr>\t<td>b</td></tr>\t<tr>\t<td>c</td></tr>\t<tr>\t<td>d</td></tr>"
    '</table>t<div style="display:none"><table><tr><td>e</td></tr>\t<tr>\t<td>f</td></tr>\t<tr>\t<td>g</td></tr>'
    "</table></div></td></tr></table>",
    '<table><tr><td>a</td></tr><tr style="display:none"><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr>'
    '<tr style="display:none"><td>e</td></tr><tr><td>f</td></tr></table>',
    # Comments right after a cell, before the row's end or the next cell,
    # each way the tokenizer ends one, and one too long to look through.
    "<table><tr><td>a</td><!-- x -- y --></tr><tr><td>b</td><!----></tr><tr><td>c</td><!--->x--></tr>"
    "<tr><td>d</td><!-- z --!></tr><tr><td>e</td><!-->f--> <td>g</td></tr><tr><td>h</td><!--" + "w" * 70 + "-->"
    "</tr><tr><td>i</td><!-- v -->\n</tr><tr><th>j</th><!-- u --><!-- t --><td><b>k</b></td><!-- s --></tr></table>",
    "<table><tr><td>o<table><tr><td>a</td><!-- x --> <td>b</td><!-- y --></tr>\n<tr><td>c</td><!-- z --></tr>"
    "</table>p</td></tr></table><table><tr><td></td><!-- q --></tr><tr><td></td><!--->r--></tr></table>"
    "<table><tr><td>o<table><tr><td>a</td><!-- x --> <td>b</td><!-- x --> <td>c</td><!-- x --> <td>d</td></tr>"
    "</table></td></tr></table>",
    # Rows ended and opened in place, one of them with a cell that spans.
    "<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td colspan=\"2\">c</td><td>d</td></tr><tr><td>e</td></tr>"
    "<tr><td>f</td><td rowspan=\"2\">g</td><td>h</td></tr><tr><td>i</td></tr><tr><td>j</td></tr></table>",
    # A table's start tag as the last table's, its attributes as read then:
    # kept each time, given twice, with a reference, a value of many lines
    # or none, inside the table before, after another table's, and one with
    # a style, which is read each time.
    '<table class="data" border="1"><tr><td>a</td></tr></table>\n<table class="data" border="1"><tr><td>b</td></tr>'
    '</table><table class="data" border="1"><tr><td><table class="data" border="1"><tr><td>c</td></tr></table>'
    '</td></tr></table>',
    '<table id="a" ID="b" title="x&amp;y&#33;" nowrap summary=\'s\'\n><tr><td>a</td></tr></table>'
    '<table id="a" ID="b" title="x&amp;y&#33;" nowrap summary=\'s\'\n><tr><td>b</td></tr></table>'
    '<table id="a" ID="c" title="x&amp;y&#33;" nowrap summary=\'s\'\n><tr><td>c</td></tr></table>'
    '<table id="a" ID="b" title="x&amp;y&#33;" nowrap summary=\'s\'\n><tr><td>d</td></tr></table>',
    '<table class="x"><tr><td>a</td></tr></table><table class="x"/><tr><td>b</td></tr></table>'
    '<table class="x" / ><tr><td>c</td></tr></table><table class="x" / ><tr><td>d</td></tr></table>'
    '<table title="a\r\nb\nc"><tr><td>e</td></tr></table><table title="a\r\nb\nc"><tr><td>f</td></tr></table>',
    '<table style="display:none" class="h"><tr><td>a</td></tr></table>'
    '<table style="display:none" class="h"><tr><td>b</td></tr></table>'
    '<table style="display: block" class="h"><tr><td>c</td></tr></table>'
    '<table style="display: block" class="h"><tr><td>d</td></tr></table>',
]


@pytest.mark.parametrize("page", range(len(SEAMS)))
def test_repeated_seams_as_pandas(page):
    data = (SEAMS[page] + " " * 100).encode("utf-8")
    for displayed_only in (True, False):
        for links in (None, "all"):
            same(data, displayed_only, links)
            assert ours(data, displayed_only, links, pieces=[1] * len(data)) == ours(data, displayed_only, links)


# Cells taken whole that hold references: one, alone or after text and
# before a "<" near or far, and those that the plain way must read: two,
# a control byte or a byte order mark after one, one left as written; and
# links with references in their values.
CELLREFS = [
    "<table><tr><td>&mdash;963</td><td>x&copy;</td><td>&#169;1</td><td>&#x2014;z</td><td>&#169 1</td>"
    "<td>&amp</td><td>&AMP;</td><td>&frac12;&#0;</td><td>&notin;</td><td>&notanentity;x</td><td>&ampx;</td>"
    "<td>&nbsp;</td><td> &nbsp;a&nbsp; </td></tr></table>",
    # No-break spaces that lead a text, as references and as written.
    "<table><tr><td>&nbsp;&nbsp;x</td><td>&nbsp;\u00a0 y</td><td>\u00a0z</td><td>\u00a0\u00a0</td>"
    "<td>&nbsp;the data of the table report annual value</td><td>&nbsp;\u2003w</td><td>&nbsp;\x01v</td>"
    "<td>\u00a0\u00a0&amp;\u00a0</td></tr></table>",
    "<table><tr><td>ab&nbsp;&nbsp;cd</td><td>&lt;abcdefghijklmnop</td><td>&lt;abcdefghijklmno</td>"
    "<td>abcdefghijklmno&amp;x</td><td>abcdefghijklmnop&amp;x</td><td>\u00e9&amp;\u00e9</td>"
    "<td>&copy;\x01x</td><td>a\x02&amp;b</td><td>&#65279;x</td><td>&#xFFFE;y</td><td>&amp;<b>x</b></td>"
    "<td><b>&gt;1</b></td><td><a href=\"/r\">&eacute;t\u00e9</a></td></tr></table>",
    # A link whose value has a reference, in its first 16 bytes or after.
    "<table><tr><td><a href=\"/a?b&amp;c\">x</a></td><td><a href=\"/abcdefghijklmnopq&amp;r\">y</a></td>"
    "<td><a href=\"/abcdefghijklmno\">z</a></td><td><a title=\"&amp;\" href=\"/t\">w</a></td></tr></table>",
]


@pytest.mark.parametrize("page", range(len(CELLREFS)))
def test_references_in_whole_cells_as_pandas(page):
    data = (CELLREFS[page] + " " * 100).encode("utf-8")
    for links in (None, "all"):
        same(data, True, links)
        assert ours(data, True, links, pieces=[1] * len(data)) == ours(data, True, links)


def test_dropped_code_points_cut_anywhere():
    # A piece may end inside one: the same tables as the page whole.
    for html in NONCHARS:
        data = html.encode("utf-8")
        whole = ours(data, texts=True)
        for at in range(1, len(data)):
            assert ours(data, texts=True, pieces=[at]) == whole, (html, at)


@pytest.mark.parametrize("pattern", ["^$", ".*", "a$", "^data", "^\ufffe", "\ufffd"])
def test_match_with_dropped_code_points_as_pandas(pattern):
    # The texts a pattern is tried on, as lxml has them: an element with no
    # text child is tried as "", which "^$" and ".*" match.
    import pandas
    import cellsift
    for html in NONCHARS + ["<table><tr><td>x</td></tr></table>", "<table><tr><td></td><td>y</td></tr></table>"]:
        results = []
        for read in (lambda: pandas.read_html(io.StringIO(html), match=pattern, flavor="lxml"),
                     lambda: cellsift.read_html(io.StringIO(html), match=pattern)):
            try:
                results.append([(f.to_json(), list(map(str, f.dtypes))) for f in read()])
            except ValueError as e:
                results.append(type(e))
        assert results[0] == results[1], (html, pattern)


def test_every_named_reference_as_pandas():
    # Every name the parser decodes, and some it does not, each in a cell.
    import html.entities
    names = sorted(html.entities.name2codepoint) + ["apos", "AMP", "Copy", "nbsp1", "am", "thetasymx"]
    same("<table><tr>" + "".join("<td>&%s;</td>" % n for n in names) + "</tr></table>")


def test_values_typed_in():
    # Independent of the reference: values a reader can check by eye.
    def cells(html, **kw):
        return [t[6] for t in ours(html.encode(), **kw)]
    assert cells("<table><tr><td>a\n b</td><td>&nbsp;x&nbsp;&nbsp;y</td></tr></table>") == [[["a  b", "x y"]]]
    assert cells("<table><tr><td>&nbsp;|&#169;|&AElig;|&aelig;|&amp|&#x41</td></tr></table>") == [
        [["|\u00a9|\u00c6|\u00e6|&amp|A"]]]
    assert cells("<table><tr><td colspan=2>a<td>b<tr><td rowspan=2>c<td>d<tr><td>e</table>") == [
        [["a", "a", "b"], ["c", "d"], ["c", "e"]]]
    got = ours(b"<table class=x style='display: none'><tr><td><a href='u'>t</a></td></tr></table>", links="all")
    assert got[0][:4] == (0, {"class": "x", "style": "display: none"}, True, True)
    assert got[0][6] == [[("t", "u")]]


def test_spans_capped_where_browsers_cap_them():
    # Up to the caps, pandas' own expansion. Past them pandas copies a cell
    # as many times as written, so that a few bytes can ask for rows and
    # columns without end: here a colspan stops at 1000 and a rowspan at
    # 65534.
    for html in (b"<table><tr><td colspan=1000>a<td>b</table>",
                 b"<table><tr><td rowspan=65534>a<td>b<tr><td>c</table>"):
        assert selected(html) == reference(html)
    def shape(html):
        body = ours(html)[0][6]
        return len(body), max(len(r) for r in body)
    assert shape(b"<table><tr><td colspan=1001>a<td>b</table>") == (1, 1001)
    assert shape(b"<table><tr><td colspan=99999999999999999999>a</table>") == (1, 1000)
    assert shape(b"<table><tr><td rowspan=65535>a<td>b</table>") == (65534, 2)
    assert shape(b"<table><tr><td rowspan=4_000_000_000 colspan=2_000>a</table>") == (65534, 1000)


def test_nested_tables_end_first():
    got = []
    p = _cellsift.HtmlParser(True, 0, False)
    for piece in (b"<table><tr><td>a<table><tr><td>b</td></tr></table>", b"c</td></tr></table>"):
        got.append([t[0] for t in p.feed(piece)])
    got.append([t[0] for t in p.finish()])
    assert got == [[1], [0], []]


# Generated pages: tags, attributes and text drawn from lists that hold
# every rule's edge, nested deep now and then.
TAGS = ["table", "tr", "td", "th", "thead", "tbody", "tfoot", "div", "span", "p", "a", "b", "br", "caption",
        "col", "li", "ul", "font", "h1", "form", "html", "body", "head", "title", "pre", "img", "center", "dl",
        "dt", "noscript", "x-y", "label", "option", "select"]
TEXTS = ["a", "b c", "  ", "\n", "\n\n  x", "\xa0", "&nbsp;", "&amp;", "&amp", "&lt;b&gt;", "&#65;", "&#x42;",
         "&#0;", "&#128;", "&foo;", "&eacute", "&Eacute;", "1,234", "\t", "\r\n", "x\u3000y", "\u2028", "<", ">",
         "&", '"', "'", "\x1c", "\x01", "<!-- c -->", "<?pi x?>", "<!DOCTYPE html>", "</ x>", "<_a>", "\x00",
         "<!-- x --!>", "<p.x>", "<script>var t='<table><tr><td>s</td></tr></table>'</script>",
         "<style>a</b>c</style>", "<script>a</scriptx>b</script>", "<table style='display:none'>",
         "<span style='display:none'>hid</span>tail", "<a href='u1'>", "<a href>", "</a>", "<body class=y/>",
         "<td colspan=3 rowspan=2>", "<td colspan=0>", "<tr></tr>", "<thead><th>p</th></thead>"]
NAMES = ["colspan", "rowspan", "style", "href", "class", "nowrap", "COLSPAN", "Style"]
VALUES = ["1", "2", "3", "0", "-1", " 2 ", "", "display:none", "display: none", "1_0", "+2", "10"]


def page(r):
    out = []
    for _ in range(r.randint(1, 70)):
        k = r.random()
        if k < 0.4:
            t = r.choice(TAGS) if r.random() < 0.6 else r.choice(["table", "tr", "td", "th", "tbody", "thead"])
            attrs = ""
            for _ in range(r.randint(0, 2)):
                n, v = r.choice(NAMES), r.choice(VALUES)
                attrs += r.choice([" %s" % n, ' %s="%s"' % (n, v), " %s='%s'" % (n, v),
                                   " %s=%s" % (n, v.replace(" ", "") or "z")])
            out.append("<%s%s%s>" % (t, attrs, r.choice(["", "", "/"])))
        elif k < 0.6:
            out.append("</%s>" % r.choice(TAGS + ["table", "tr", "td"]))
        elif k < 0.65:
            out.append("<div>" * r.randint(0, 3) + "<table><tr><td>" * r.randint(1, 5))
        else:
            out.append(r.choice(TEXTS))
    return "".join(out).encode()


def pieces(r, n):
    sizes = []
    while n > 0:
        k = r.choice([1, 1, 2, 3, 7, 64, 300])
        sizes.append(k)
        n -= k
    return sizes


@pytest.mark.parametrize("chunk", range(6))
def test_generated_pages_as_pandas(chunk):
    for seed in range(chunk * 60, chunk * 60 + 60):
        r = random.Random(seed)
        data = page(r)
        displayed_only = r.random() < 0.7
        links = r.choice([None, None, "all", "body", "header", "footer"])
        same(data, displayed_only, links)
        whole = ours(data, displayed_only, links, texts=True)
        assert ours(data, displayed_only, links, texts=True, pieces=pieces(r, len(data))) == whole, seed
