// Metadata texts of the newer formats: decoding, slots and Vorbis comments.
#include <gtest/gtest.h>

#include <string>

#include "containers/vorbis_comment.h"
#include "model/meta_text.h"
#include "support.h"

namespace {

// Views the bytes of a Bytes value as unsigned char, the pointer type that set_meta_text and
// read_vorbis_comments take.
const unsigned char* u(const Bytes& b) { return reinterpret_cast<const unsigned char*>(b.data()); }

// Gives an empty string while meta_items is still null, so an untouched result compares equal to
// "" instead of dereferencing null.
std::string slot_text(const IdentResult& r, MetaSlot slot) {
    return r.meta_items ? std::string(r.meta_items[slot].value) : std::string();
}

// Each case expects UTF-8 through local_text: Latin-1 0xE9 becomes C3 A9, each byte of a malformed
// or cut-off UTF-8 sequence becomes its own U+FFFD, a byte-order mark picks the UTF-16 order and
// is dropped, and one bad byte makes kTextUtf8OrLatin1 widen the whole text as Latin-1, D0 9C
// included.
TEST(MetaText, EncodingsDecodeToTheReportText) {
    const struct {
        const char* what;
        Bytes text;
        TextEncoding encoding;
        std::string expected;
    } cases[] = {
        {"Latin-1", "Caf\xE9", kTextLatin1, "Caf\xC3\xA9"},
        {"UTF-8 kept", "\xD0\x9C\xD0\xB8\xD1\x80", kTextUtf8, "\xD0\x9C\xD0\xB8\xD1\x80"},
        {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBFok", kTextUtf8, "ok"},
        {"malformed UTF-8 becomes U+FFFD", "a\xC0\xAF" "b\xE2\x82", kTextUtf8,
         "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"UTF-16 big-endian", bytes({0x00, 'h', 0x04, 0x30}), kTextUtf16Be, "h\xD0\xB0"},
        {"UTF-16 with little-endian mark", bytes({0xFF, 0xFE, 'h', 0, 0x3D, 0xD8, 0x00, 0xDE}),
         kTextUtf16Bom, "h\xF0\x9F\x98\x80"},
        {"UTF-16 with big-endian mark", bytes({0xFE, 0xFF, 0, 'h', 0, 'i'}), kTextUtf16Bom, "hi"},
        {"a NUL ends the text", Bytes("ab\0cd", 5), kTextLatin1, "ab"},
        {"well-formed UTF-8 taken as UTF-8", "\xD0\x9C\xEF\xBF\xBD", kTextUtf8OrLatin1,
         "\xD0\x9C\xEF\xBF\xBD"},
        {"otherwise ISO-8859-1", "Caf\xE9 \xD0\x9C", kTextUtf8OrLatin1, "Caf\xC3\xA9 \xC3\x90\xC2\x9C"},
    };
    for (const auto& c : cases) {
        IdentResult r{};
        ASSERT_TRUE(set_meta_text(&r, kMetaTitle, u(c.text), c.text.size(), c.encoding));
        EXPECT_EQ(slot_text(r, kMetaTitle), local_text(c.expected)) << c.what;
        clear_ident_result(&r);
    }
}

// Setting any slot lays out all of them: meta_count becomes kMetaSlots, each slot has its fixed
// label, a second text for a filled slot is ignored, and a null label at index kMetaSlots ends the
// list.
TEST(MetaText, SlotsKeepTheirOrderAndTheFirstTextWins) {
    IdentResult r{};
    Bytes first = "first", second = "second", author = "someone";
    set_meta_text(&r, kMetaDescription, u(first), first.size(), kTextUtf8);
    set_meta_text(&r, kMetaDescription, u(second), second.size(), kTextUtf8);
    set_meta_text(&r, kMetaAuthor, u(author), author.size(), kTextUtf8);
    ASSERT_EQ(r.meta_count, kMetaSlots);
    EXPECT_STREQ(r.meta_items[kMetaAuthor].label, "Author");
    EXPECT_STREQ(r.meta_items[kMetaDescription].label, "Description");
    EXPECT_EQ(slot_text(r, kMetaDescription), "first");
    EXPECT_EQ(slot_text(r, kMetaAuthor), "someone");
    EXPECT_EQ(slot_text(r, kMetaTitle), "");
    EXPECT_EQ(r.meta_items[kMetaSlots].label, nullptr);
    clear_ident_result(&r);
}

TEST(MetaText, LongTextsAreCut) {
    IdentResult r{};
    Bytes text(5000, 'x');
    set_meta_text(&r, kMetaTitle, u(text), text.size(), kTextLatin1);
    // The 5000 bytes are ASCII, so cutting to kMaxMetaUnits leaves exactly that many characters.
    EXPECT_EQ(slot_text(r, kMetaTitle), std::string(kMaxMetaUnits, 'x'));
    clear_ident_result(&r);
}

// Little-endian 32-bit vendor length and vendor, then claimed_count, which may differ from the
// fields given, then each field behind its own 32-bit length.
Bytes comment_block(const std::vector<std::string>& fields, uint32_t claimed_count) {
    Bytes b = le32(6) + "vendor" + le32(claimed_count);
    for (const std::string& f : fields) b += le32(uint32_t(f.size())) + f;
    return b;
}

TEST(VorbisComments, FieldsBecomeMetadataLines) {
    IdentResult r{};
    Bytes block = comment_block({"title=Song", "ARTIST=Band", "Comment=note", "DESCRIPTION=later",
                                 "GENRE=rock", "COPYRIGHT=2026 Band", "no equals sign"},
                                7);
    // Names match without regard to case; Comment fills Description first, so the later
    // DESCRIPTION is ignored.
    read_vorbis_comments(u(block), block.size(), &r);
    EXPECT_EQ(slot_text(r, kMetaTitle), "Song");
    EXPECT_EQ(slot_text(r, kMetaAuthor), "Band");
    EXPECT_EQ(slot_text(r, kMetaCopyright), "2026 Band");
    EXPECT_EQ(slot_text(r, kMetaDescription), "note");
    clear_ident_result(&r);
}

TEST(VorbisComments, HostileLengthsEndQuietly) {
    IdentResult r{};
    // A count of 2^32 - 1 with one real field, then a field length past the block.
    Bytes block = comment_block({"TITLE=kept"}, 0xFFFFFFFF) + le32(0xFFFFFFF0) + "ARTIST=x";
    // Reading stops where the second length runs past the block, keeping the title read before it.
    read_vorbis_comments(u(block), block.size(), &r);
    EXPECT_EQ(slot_text(r, kMetaTitle), "kept");
    EXPECT_EQ(slot_text(r, kMetaAuthor), "");
    clear_ident_result(&r);

    Bytes vendor_too_long = le32(0xFFFFFFFF) + "abc";
    // Relies on clear_ident_result having left meta_items null: a vendor length past the end sets
    // nothing.
    read_vorbis_comments(u(vendor_too_long), vendor_too_long.size(), &r);
    EXPECT_EQ(r.meta_items, nullptr);
}

}  // namespace
