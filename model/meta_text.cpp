/*
 * Decodes text from file headers (Latin-1, UTF-8, UTF-16 in either byte order, or a guess between
 * UTF-8 and Latin-1) into a bounded UTF-16LE buffer, then hands it on to the local text form or
 * re-encodes it as UTF-8. decode is the shared path, and every caller gives it a heap-allocated
 * Utf16Out. set_meta_text builds the record's four labelled slots on first use, each holding empty
 * text, and keeps the first non-empty value a slot receives. meta_slot_for_field maps a field name
 * to one of those slots.
 */
#include "model/meta_text.h"

#include <cstdlib>
#include <cstring>

#include "model/settings.h"
#include "platform/platform.h"

// Indexed by MetaSlot, so the order must follow the slot values.
static const char* const kSlotLabels[kMetaSlots] = {"Title", "Author", "Copyright", "Description"};
// U+FFFD stands in for each malformed sequence or lone surrogate.
static const uint32_t kReplacement = 0xFFFD;

// Gathers code points as UTF-16LE units, at most kMaxMetaUnits of them.
struct Utf16Out {
    unsigned char bytes[2 * kMaxMetaUnits];
    size_t units = 0;

    bool full() const { return units >= kMaxMetaUnits; }

    void put_unit(uint32_t unit) {
        bytes[2 * units] = uint8_t(unit);
        bytes[2 * units + 1] = uint8_t(unit >> 8);
        ++units;
    }

    // False when the text is full; a pair that does not fit whole is left out.
    bool put(uint32_t c) {
        // A code point above U+FFFF takes a surrogate pair, e.g. U+1F600: 0xF600 gives 0xD800 +
        // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            if (units + 2 > kMaxMetaUnits) return false;
            c -= 0x10000;
            put_unit(0xD800 + (c >> 10));
            put_unit(0xDC00 + (c & 0x3FF));
            return true;
        }
        if (full()) return false;
        put_unit(c);
        return true;
    }
};

// One UTF-8 sequence at text[*i]; a malformed one gives U+FFFD and moves on
// by one byte.
static uint32_t next_utf8(const unsigned char* text, size_t length, size_t* i) {
    unsigned char lead = text[*i];
    if (lead < 0x80) {
        ++*i;
        return lead;
    }
    // Lead bytes C2–DF take one continuation byte, E0–EF two and F0–F4 three; 80–C1 and F5–FF
    // cannot start a sequence.
    int extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
    // Every continuation byte must lie before length.
    if (extra < 0 || *i + size_t(extra) >= length) {
        ++*i;
        return kReplacement;
    }
    // 0x3F >> extra keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four byte
    // forms.
    uint32_t c = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = text[*i + size_t(k)];
        if ((b & 0xC0) != 0x80) {
            ++*i;
            return kReplacement;
        }
        c = c << 6 | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    // E.g. E0 80 80 decodes to 0, below 0x800, so it is overlong.
    if (c < kLeast[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++*i;
        return kReplacement;
    }
    *i += size_t(extra) + 1;
    return c;
}

// True when every sequence up to the first NUL is well-formed UTF-8.
static bool is_utf8(const unsigned char* text, size_t length) {
    size_t i = 0;
    while (i < length && text[i] != 0) {
        size_t at = i;
        // Only a replacement that moved one byte is an error; a real U+FFFD in the text moves
        // three and passes.
        if (next_utf8(text, length, &i) == kReplacement && i == at + 1) return false;
    }
    return true;
}

static void decode(const unsigned char* text, size_t length, TextEncoding encoding, Utf16Out* out) {
    size_t i = 0;
    // Text counts as UTF-8 only when all of it up to a NUL is well-formed; otherwise each byte is
    // taken as Latin-1.
    if (encoding == kTextUtf8OrLatin1) encoding = is_utf8(text, length) ? kTextUtf8 : kTextLatin1;
    // A byte-order mark chooses the order of UTF-16 text and is not part of it.
    if (encoding == kTextUtf16Bom) {
        // Without a byte-order mark the text is read as little-endian.
        encoding = length >= 2 && text[0] == 0xFE && text[1] == 0xFF ? kTextUtf16Be : kTextUtf16Le;
        if (length >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF)))
            i = 2;
    } else if (encoding == kTextUtf8 && length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
        // The UTF-8 mark is skipped both when UTF-8 was asked for and when the guess chose it.
        i = 3;
    }
    while (i < length && !out->full()) {
        uint32_t c;
        if (encoding == kTextLatin1) {
            c = text[i++];
        } else if (encoding == kTextUtf8) {
            c = next_utf8(text, length, &i);
        } else {
            if (i + 1 >= length) break;  // an odd last byte is dropped
            bool le = encoding == kTextUtf16Le;
            auto unit_at = [&](size_t at) {
                return le ? uint32_t(text[at] | text[at + 1] << 8) : uint32_t(text[at] << 8 | text[at + 1]);
            };
            c = unit_at(i);
            i += 2;
            // A high surrogate joins only with a following low one; otherwise it becomes U+FFFD
            // and the next unit is read on its own. A high surrogate with no unit after it also
            // becomes U+FFFD.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
                uint32_t low = unit_at(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                } else {
                    c = kReplacement;
                }
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = kReplacement;
            }
        }
        // A NUL ends the text, as does a full buffer.
        if (c == 0 || !out->put(c)) break;
    }
}

bool set_meta_text(IdentResult* record, MetaSlot slot, const unsigned char* text, size_t length,
                   TextEncoding encoding) {
    // An out-of-range slot is ignored and reported as success; false means memory ran out.
    if (slot < 0 || slot >= kMetaSlots) return true;
    if (!record->meta_items) {
        // One entry longer than the slots, zeroed: the extra entry ends the array.
        MetaItem* items = static_cast<MetaItem*>(calloc(kMetaSlots + 1, sizeof(MetaItem)));
        if (!items) return false;
        for (int i = 0; i < kMetaSlots; ++i) {
            items[i].label = kSlotLabels[i];
            // Each slot starts with empty heap text, so the check below works and
            // release_meta_items can free every value.
            items[i].value = static_cast<char*>(calloc(1, 1));
            if (!items[i].value) {
                release_meta_items(items);
                return false;
            }
        }
        record->meta_items = items;
        record->meta_count = kMetaSlots;
    }
    MetaItem* item = &record->meta_items[slot];
    // A slot already holding text keeps it; an empty decoded result can still be replaced later.
    if (item->value[0]) return true;
    Utf16Out* out = static_cast<Utf16Out*>(malloc(sizeof(Utf16Out)));
    if (!out) return false;
    // Only units needs setting: bytes past it are never read.
    out->units = 0;
    decode(text, length, encoding, out);
    char* value = utf16le_to_local(out->bytes, int32_t(out->units), use_ansi_code_page != 0);
    free(out);
    if (!value) return false;
    free(item->value);
    item->value = value;
    return true;
}

// cap must be at least 1: the output stops at the last whole character that leaves room for the
// terminator.
void decode_to_utf8(const unsigned char* text, size_t length, TextEncoding encoding, char* dst, size_t cap) {
    dst[0] = '\0';
    Utf16Out* out = static_cast<Utf16Out*>(malloc(sizeof(Utf16Out)));
    if (!out) return;
    out->units = 0;
    decode(text, length, encoding, out);
    size_t n = 0;
    for (size_t i = 0; i < out->units; ++i) {
        uint32_t c = uint32_t(out->bytes[2 * i] | out->bytes[2 * i + 1] << 8);
        // decode() only ever stores whole surrogate pairs.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out->units) {
            uint32_t low = uint32_t(out->bytes[2 * i + 2] | out->bytes[2 * i + 3] << 8);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        unsigned char bytes[4];
        size_t size;
        if (c < 0x80) {
            bytes[0] = uint8_t(c);
            size = 1;
        } else if (c < 0x800) {
            bytes[0] = uint8_t(0xC0 | c >> 6);
            bytes[1] = uint8_t(0x80 | (c & 0x3F));
            size = 2;
        } else if (c < 0x10000) {
            bytes[0] = uint8_t(0xE0 | c >> 12);
            bytes[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
            bytes[2] = uint8_t(0x80 | (c & 0x3F));
            size = 3;
        } else {
            bytes[0] = uint8_t(0xF0 | c >> 18);
            bytes[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
            bytes[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
            bytes[3] = uint8_t(0x80 | (c & 0x3F));
            size = 4;
        }
        // E.g. with cap 4, n 2 and a two-byte character, 4 >= 4 stops here and dst[2] ends the
        // text.
        if (n + size >= cap) break;
        memcpy(dst + n, bytes, size);
        n += size;
    }
    dst[n] = '\0';
    free(out);
}

// text must be NUL-terminated; null when the work buffer cannot be allocated.
char* utf8_to_local(const char* text) {
    Utf16Out* out = static_cast<Utf16Out*>(malloc(sizeof(Utf16Out)));
    if (!out) return nullptr;
    out->units = 0;
    decode(reinterpret_cast<const unsigned char*>(text), strlen(text), kTextUtf8, out);
    char* value = utf16le_to_local(out->bytes, int32_t(out->units), use_ansi_code_page != 0);
    free(out);
    return value;
}

// name need not be terminated; gives the slot, or -1 for an unknown name.
int meta_slot_for_field(const char* name, size_t length) {
    static const struct {
        const char* name;
        MetaSlot slot;
    } kFields[] = {
        {"TITLE", kMetaTitle},         {"ARTIST", kMetaAuthor},       {"COPYRIGHT", kMetaCopyright},
        {"DESCRIPTION", kMetaDescription}, {"COMMENT", kMetaDescription},
    };
    for (const auto& field : kFields) {
        // Lengths must match exactly, so "TITLES" matches nothing.
        if (strlen(field.name) != length) continue;
        size_t i = 0;
        while (i < length && (name[i] & ~0x20) == field.name[i]) ++i;
        if (i == length) return field.slot;
    }
    return -1;
}
