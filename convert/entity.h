// The character references known in cell text, as a constant trie built at
// compile time from the list of names below. Each node is a run of pairs
// ended by key -1; a key's value is the index of its child node, except for
// the key ';', which stands alone in its node and holds the decoded byte.
#pragma once

#include <cstdint>

struct entitypair {
    int16_t key;
    int16_t value;
};

// The ISO 8859-1 entity names of HTML 4 in code point order, from 160 on.
constexpr const char *lat1names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct entityname {
    char name[8];
    int value;
};

constexpr int entitycount = 96 + 4 + 128;

// All known names with their bytes: the Latin-1 set, the four markup
// characters, and "#128" to "#255" (exactly three digits).
constexpr auto entitylist = [] {
    struct {
        entityname e[entitycount];
    } l{};
    int n = 0;
    for (int i = 0; i < 96; i++, n++) {
        for (int k = 0; lat1names[i][k]; k++)
            l.e[n].name[k] = lat1names[i][k];
        l.e[n].value = 160 + i;
    }
    const char *markup[4] = {"quot", "amp", "lt", "gt"};
    const int markupvalue[4] = {34, 38, 60, 62};
    for (int i = 0; i < 4; i++, n++) {
        for (int k = 0; markup[i][k]; k++)
            l.e[n].name[k] = markup[i][k];
        l.e[n].value = markupvalue[i];
    }
    for (int v = 128; v < 256; v++, n++) {
        l.e[n].name[0] = '#';
        l.e[n].name[1] = char('0' + v / 100);
        l.e[n].name[2] = char('0' + v / 10 % 10);
        l.e[n].name[3] = char('0' + v % 10);
        l.e[n].value = v;
    }
    return l;
}();

constexpr int entitypairs = 1331;
constexpr int entitynodes = 552;

// The trie, laid out flat: nodes are numbered as they are first needed and
// then placed one after another, each followed by its end pair.
struct entitytrie {
    entitypair pair[entitypairs];
    int used;
    int nodes;
    int rootkeys;
};

constexpr entitytrie buildtrie()
{
    // First as a tree of nodes with at most 64 keys each.
    struct node {
        char key[64];
        int child[64];   // node number, or the decoded byte for ';'
        int n;
    };
    struct {
        node v[entitynodes + 1];
    } t{};
    int nodes = 1;
    for (int i = 0; i < entitycount; i++) {
        const entityname &e = entitylist.e[i];
        int cur = 0;
        for (int k = 0;; k++) {
            char c = e.name[k] ? e.name[k] : ';';
            node &nd = t.v[cur];
            int j = 0;
            while (j < nd.n && nd.key[j] != c)
                j++;
            if (c == ';') {
                nd.key[nd.n] = ';';
                nd.child[nd.n++] = e.value;
                break;
            }
            if (j == nd.n) {
                nd.key[nd.n] = c;
                nd.child[nd.n++] = nodes++;
            }
            cur = nd.child[j];
        }
    }
    // Then flat: each node's first pair follows the previous node's end pair.
    int first[entitynodes + 1] = {};
    int at = 0;
    for (int i = 0; i < nodes; i++) {
        first[i] = at;
        at += t.v[i].n + 1;
    }
    entitytrie r{};
    for (int i = 0; i < nodes; i++) {
        const node &nd = t.v[i];
        for (int j = 0; j < nd.n; j++) {
            r.pair[first[i] + j].key = nd.key[j];
            r.pair[first[i] + j].value =
                int16_t(nd.key[j] == ';' ? nd.child[j] : first[nd.child[j]]);
        }
        r.pair[first[i] + nd.n] = {-1, 0};
    }
    r.used = at;
    r.nodes = nodes;
    r.rootkeys = t.v[0].n;
    return r;
}

constexpr entitytrie entitytable = buildtrie();
constexpr const entitypair *entity = entitytable.pair;

static_assert(entitytable.used == entitypairs, "every pair in use");
static_assert(entitytable.nodes == entitynodes, "one node per distinct prefix");
static_assert(entitytable.rootkeys == 29, "'#' and the first letters of the names");

constexpr int longestname()
{
    int most = 0;
    for (int i = 0; i < entitycount; i++) {
        int k = 0;
        while (entitylist.e[i].name[k])
            k++;
        most = k > most ? k : most;
    }
    return most;
}
// readref holds "&" and the name read so far in 8 bytes.
static_assert(longestname() == 6, "the longest names are six letters");
