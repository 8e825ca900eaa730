/*
 * Walks a Vorbis comment block held in memory, skipping the vendor text, then splitting each
 * length-prefixed field at its first '=' and storing the value as UTF-8 wherever
 * meta_slot_for_field maps the name.
 */
#include "containers/vorbis_comment.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/meta_text.h"

void read_vorbis_comments(const unsigned char* data, size_t size, IdentResult* record) {
    if (size < 4) return;
    uint32_t vendor_length = read_u32le(data);
    // Both tests subtract instead of adding, so a huge vendor length cannot wrap around; the
    // second keeps room for the 4-byte count.
    if (vendor_length > size - 4 || size - 4 - vendor_length < 4) return;
    size_t at = 4 + size_t(vendor_length);
    uint32_t count = read_u32le(data + at);
    at += 4;
    // Each field takes at least its 4-byte length, so the block bounds the count.
    for (uint32_t i = 0; i < count && size - at >= 4; ++i) {
        uint32_t length = read_u32le(data + at);
        at += 4;
        if (length > size - at) return;
        const unsigned char* field = data + at;
        at += length;
        const void* equals = memchr(field, '=', length);
        if (!equals) continue;
        size_t name_length = size_t(static_cast<const unsigned char*>(equals) - field);
        int slot = meta_slot_for_field(reinterpret_cast<const char*>(field), name_length);
        if (slot < 0) continue;
        // The value length leaves out the name and the '=': for "TITLE=Abc" (length 9, name 5) it
        // is 3.
        if (!set_meta_text(record, MetaSlot(slot), field + name_length + 1, length - name_length - 1,
                           kTextUtf8))
            return;
    }
}
