// Character references in cell text: a known name is looked up whole, or
// walked down the constant trie a byte at a time.
#pragma once

#include "entity.h"
#include "pass.h"

#include <cstdint>
#include <cstring>

// The root holds most keys: for each byte, the index of its root pair, or of
// the root's end pair.
constexpr auto rootpair = [] {
    struct {
        int16_t i[256];
    } r{};
    int end = 0;
    while (entity[end].key != -1)
        end++;
    for (int b = 0; b < 256; b++) {
        r.i[b] = int16_t(end);
        for (int k = 0; k < end; k++)
            if (entity[k].key == b)
                r.i[b] = int16_t(k);
    }
    return r;
}();

// Most references are known names, and whole: a name with its length is one
// 64-bit key, looked up in a hash table of all the names. A name followed by
// ";" decodes the same whichever way it is looked up, so only a reference
// that does not decode needs the walk down the trie.
constexpr int hashbits = 9;

constexpr uint64_t namekey(const unsigned char *name, int len)
{
    uint64_t k = uint64_t(len) << 56;
    for (int i = 0; i < len; i++)
        k |= uint64_t(name[i]) << (8 * i);
    return k;
}

constexpr unsigned hashof(uint64_t key)
{
    return unsigned((key * 0x9E3779B97F4A7C15u) >> (64 - hashbits));
}

struct namehash {
    uint64_t key[1 << hashbits];   // 0 for a free slot
    unsigned char value[1 << hashbits];
    int longestprobe;
};

constexpr namehash buildhash()
{
    namehash h{};
    for (int i = 0; i < entitycount; i++) {
        const entityname &e = entitylist.e[i];
        unsigned char name[8] = {};
        int len = 0;
        while (e.name[len]) {
            name[len] = static_cast<unsigned char>(e.name[len]);
            len++;
        }
        uint64_t key = namekey(name, len);
        unsigned at = hashof(key);
        int probe = 1;
        while (h.key[at]) {
            at = (at + 1) & ((1u << hashbits) - 1);
            probe++;
        }
        h.key[at] = key;
        h.value[at] = static_cast<unsigned char>(e.value);
        h.longestprobe = probe > h.longestprobe ? probe : h.longestprobe;
    }
    return h;
}

constexpr namehash names = buildhash();
static_assert(entitycount * 2 <= 1 << hashbits, "the table at most half full");
static_assert(names.longestprobe <= 4, "no long chains");

// The first ";" in the 8 bytes at p, and a known name before it: returns
// the name's length, and its byte in value; else -1.
inline int wholename(const unsigned char *p, unsigned char &value)
{
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    // The keys hold a name's first byte lowest, as it loads only on
    // little-endian machines: elsewhere the trie decides every reference.
    (void)p, (void)value;
    return -1;
#endif
    uint64_t w;
    memcpy(&w, p, 8);
    // A byte of x is 0 where w holds ";"; the lowest flag marks the first.
    uint64_t x = w ^ 0x3B3B3B3B3B3B3B3Bu;
    uint64_t semi = (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
    if (!semi)
        return -1;
    int len = __builtin_ctzll(semi) / 8;
    if (unsigned(len - 1) > 5)
        return -1;
    uint64_t key = (w & ((uint64_t(1) << (8 * len)) - 1)) | uint64_t(len) << 56;
    for (unsigned at = hashof(key); names.key[at]; at = (at + 1) & ((1u << hashbits) - 1))
        if (names.key[at] == key) {
            value = names.value[at];
            return len;
        }
    return -1;
}

// The trie's answer for a reference entered at p, just after its "&", in a
// piece that ends at e and is followed by bytes "<": the byte a known
// reference stands for goes to the handler, or else the bytes read
// unchanged. Returns where the scanner goes on: after the ";", or at the
// byte that broke the match, which the scanner must look at afresh. Returns
// null when the piece ends before the reference is decided, unless it is
// the last piece: the caller keeps the reference for the next one.
template <bool last, class H> inline const unsigned char *walkref(H &h, const unsigned char *p, const unsigned char *e)
{
    int i = rootpair.i[*p];
    for (const unsigned char *q = p;; i = entity[i].value) {
        while (entity[i].key != -1 && entity[i].key != *q)
            i++;
        if (entity[i].key == -1) {
            // The "<" after the piece breaks every match: that is no answer
            // yet, unless the input ends there.
            if (q >= e && !last)
                return nullptr;
            h.text(p - 1, size_t(q - p + 1));
            return q;
        }
        if (*q++ == ';') {
            h.ref(static_cast<unsigned char>(entity[i].value));
            return q;
        }
    }
}

// The same, looking the name up whole first, as most are found.
template <bool last, class H> inline const unsigned char *readref(H &h, const unsigned char *p, const unsigned char *e)
{
    // "<" is no part of a name: a ";" found is in the piece, and so is the
    // name before it.
    unsigned char value;
    int len = wholename(p, value);
    if (len > 0) {
        h.ref(value);
        return p + len + 1;
    }
    return walkref<last>(h, p, e);
}
