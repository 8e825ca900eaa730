// MXF identifier: crafted files for the run-in, the references from the
// preface to the tracks, the primer pack, the footer metadata of an open
// header, and hostile lengths and counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/mxf.h"
#include "tests/support.h"

namespace {

const Bytes kPrefix = bytes({0x06, 0x0E, 0x2B, 0x34});

// BER length: short form below 0x80, else 0x83 and three bytes.
Bytes ber(size_t n) { return n < 0x80 ? Bytes(1, char(n)) : char(0x83) + be32(uint32_t(n)).substr(1); }
Bytes klv(const Bytes& key, const Bytes& value) { return key + ber(value.size()) + value; }

Bytes partition_key(int kind, int status) {
    return kPrefix + bytes({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00});
}
const Bytes kOp1a = kPrefix + bytes({0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00});
const Bytes kAvcContainer =
    kPrefix + bytes({0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01});
const Bytes kPictureData =
    kPrefix + bytes({0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00});

enum { kHeader = 2, kFooter = 4, kOpenIncomplete = 1, kClosedComplete = 4 };

Bytes partition(int kind, int status, uint64_t footer_offset, uint64_t header_bytes,
                const Bytes& containers = kAvcContainer) {
    Bytes value = be16(1) + be16(3) + be32(1) + be64(0) + be64(0) + be64(footer_offset) + be64(header_bytes) +
                  be64(0) + be32(0) + be64(0) + be32(1) + kOp1a + be32(uint32_t(containers.size() / 16)) +
                  be32(16) + containers;
    return klv(partition_key(kind, status), value);
}

Bytes uid(int n) { return zeros(15) + char(n); }
Bytes item(int tag, const Bytes& value) { return be16(tag) + be16(uint32_t(value.size())) + value; }
Bytes refs(std::initializer_list<int> ids) {
    Bytes batch = be32(uint32_t(ids.size())) + be32(16);
    for (int id : ids) batch += uid(id);
    return batch;
}
Bytes local_set(int kind, const Bytes& items) {
    return klv(kPrefix + bytes({0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, kind, 0x00}), items);
}

// Preface -> content storage -> material package -> one picture track of
// edit rate 25/1 -> its sequence, and a CDCI descriptor of an AVC stream.
struct Picture {
    int64_t duration;
    uint32_t width;
    int rate_num;
};

Bytes metadata(const Picture& p, const Bytes& descriptor_items = "") {
    return local_set(0x2F, item(0x3C0A, uid(1)) + item(0x3B03, uid(2))) +
           local_set(0x18, item(0x3C0A, uid(2)) + item(0x1901, refs({3}))) +
           local_set(0x36, item(0x3C0A, uid(3)) + item(0x4403, refs({4}))) +
           local_set(0x3B, item(0x3C0A, uid(4)) + item(0x4B01, be32(p.rate_num) + be32(1)) +
                               item(0x4803, uid(5))) +
           local_set(0x0F, item(0x3C0A, uid(5)) + item(0x0201, kPictureData) + item(0x0202, be64(p.duration))) +
           local_set(0x28, item(0x3C0A, uid(6)) + item(0x3203, be32(p.width)) + item(0x3202, be32(48)) +
                               descriptor_items);
}

Bytes header_file(const Picture& p, int status = kClosedComplete) {
    Bytes meta = metadata(p);
    return partition(kHeader, status, 0, meta.size()) + meta + zeros(1000);
}

using Identified = IdentifiedBy<identify_mxf>;

TEST(Mxf, HeaderMetadataThroughItsReferences) {
    Identified mxf(header_file({50, 64, 25}));
    ASSERT_TRUE(mxf.recognised);
    EXPECT_STREQ(mxf.record.format.name, "Material Exchange Format (MXF) OP1a");
    EXPECT_DOUBLE_EQ(mxf.record.duration, 2.0);
    EXPECT_EQ(mxf.record.width, 64);
    EXPECT_EQ(mxf.record.height, 48);
    EXPECT_DOUBLE_EQ(mxf.record.frame_rate, 25.0);
    EXPECT_EQ(mxf.record.video_codec_id, make_fourcc('a', 'v', 'c', '1'));
    EXPECT_EQ(mxf.record.has_audio, 0);
}

// A duration of -1 (not known), a zero edit rate: no play time.
TEST(Mxf, UnknownDurationsGiveNone) {
    EXPECT_EQ(Identified(header_file({-1, 64, 25})).record.duration, 0);
    EXPECT_EQ(Identified(header_file({50, 64, 0})).record.duration, 0);
}

// The header partition pack starts the file or follows a run-in of less
// than 64 KiB; any other partition pack, or one further in, is no MXF file.
TEST(Mxf, RunIn) {
    Bytes file = header_file({50, 64, 25});
    const std::pair<Bytes, bool> cases[] = {
        {file, true},
        {Bytes(1, '\x06') + file, true},
        {Bytes(65535, '\xFF') + file, true},
        {Bytes(65536, '\xFF') + file, false},
        {partition(3, kClosedComplete, 0, 0) + zeros(100), false},  // a body partition
        {partition(kFooter, kClosedComplete, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.size());
        Identified mxf(c.first);
        EXPECT_EQ(mxf.recognised, c.second);
        EXPECT_DOUBLE_EQ(mxf.record.duration, c.second ? 2.0 : 0);
    }
}

// The primer pack gives the local tag of each item: a dynamic tag mapped to
// the stored width is read as one, and a static tag mapped to a label this
// reader does not know is not read.
TEST(Mxf, PrimerPackMapsLocalTags) {
    Bytes stored_width = kPrefix + bytes({0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x02, 0x02, 0, 0, 0});
    Bytes other = kPrefix + bytes({0x01, 0x01, 0x01, 0x01, 0x0E, 0x0F, 0x0F, 0x0F, 0, 0, 0, 0});
    Bytes primer_key = partition_key(0x05, 0x01);
    Bytes mapped = klv(primer_key, be32(2) + be32(18) + be16(0x8001) + stored_width + be16(0x3202) + other);
    Bytes meta = mapped + metadata({50, 64, 25}, item(0x8001, be32(320)));
    Identified mxf(partition(kHeader, kClosedComplete, 0, meta.size()) + meta);
    ASSERT_TRUE(mxf.recognised);
    EXPECT_EQ(mxf.record.width, 320);
    EXPECT_EQ(mxf.record.height, 0);  // 0x3202 means something else in this file
}

// An open and incomplete header gives way to the footer's metadata, found
// through the partition pack's footer offset or, without one, the random
// index pack at the end; a closed header is kept as it is.
Bytes with_footer(int header_status, bool offset_in_pack, bool rip) {
    Bytes open_meta = metadata({-1, 64, 25});
    Bytes closed_meta = metadata({75, 64, 25});
    Bytes head = partition(kHeader, header_status, 0, open_meta.size()) + open_meta + zeros(500);
    uint64_t footer_at = head.size();
    if (offset_in_pack) head = partition(kHeader, header_status, footer_at, open_meta.size()) + open_meta + zeros(500);
    Bytes file = head + partition(kFooter, kClosedComplete, footer_at, closed_meta.size()) + closed_meta;
    if (rip) {
        Bytes entries = be32(1) + be64(0) + be32(0) + be64(footer_at);
        Bytes key = partition_key(0x11, 0x01);
        uint32_t total = uint32_t(key.size() + 1 + entries.size() + 4);
        file += klv(key, entries + be32(total));
    }
    return file;
}

Bytes cut(const Bytes& file, size_t count) { return file.substr(0, file.size() - count); }

TEST(Mxf, FooterMetadataOnlyForAnOpenHeader) {
    const struct {
        Bytes file;
        double duration;
    } cases[] = {
        {with_footer(kOpenIncomplete, true, false), 3.0},
        {with_footer(kOpenIncomplete, false, true), 3.0},
        {with_footer(kOpenIncomplete, false, false), 0},   // no way to the footer
        {with_footer(kClosedComplete, true, true), 0},     // the header is final
        {cut(with_footer(kOpenIncomplete, false, true), 10), 0},  // the index pack cut
    };
    for (const auto& c : cases) {
        Identified mxf(c.file);
        ASSERT_TRUE(mxf.recognised);
        EXPECT_DOUBLE_EQ(mxf.record.duration, c.duration);
        EXPECT_EQ(mxf.record.width, 64);
    }
}

// Lengths, counts and sizes that claim more than there is end the reading
// quietly, keeping what came before.
TEST(Mxf, HostileSizes) {
    Bytes meta = metadata({50, 64, 25});
    Bytes pack = partition(kHeader, kClosedComplete, 0, meta.size());
    Bytes huge_refs = be32(0xFFFFFFFF) + be32(16) + uid(4);
    Bytes long_item = be16(0x3203) + be16(0xFFFF) + be32(64);
    Bytes many_sets;
    for (int i = 0; i < 3000; ++i) many_sets += local_set(0x0F, item(0x3C0A, uid(200)));
    const struct {
        const char* what;
        Bytes file;
        bool recognised;
        double duration;
    } cases[] = {
        {"pack longer than the file", pack.substr(0, 100), false, 0},
        {"nine length bytes", partition_key(kHeader, kClosedComplete) + char(0x89) + zeros(200), false, 0},
        {"indefinite length", partition_key(kHeader, kClosedComplete) + char(0x80) + zeros(200), false, 0},
        {"container batch beyond the pack",
         klv(partition_key(kHeader, kClosedComplete), be16(1) + zeros(78) + be32(1000) + be32(16)), false, 0},
        {"set longer than the file", pack + meta.substr(0, meta.size() - 5), true, 2.0},
        {"item longer than its set",
         pack + local_set(0x28, item(0x3C0A, uid(9)) + long_item) + meta, true, 2.0},
        {"reference count beyond the item",
         pack + local_set(0x36, item(0x3C0A, uid(3)) + item(0x4403, huge_refs)) + meta, true, 2.0},
        {"sets beyond the table", pack + many_sets + meta, true, 0},
        {"a key that is no label", pack + klv(zeros(16), zeros(10)) + meta, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Identified mxf(c.file);
        EXPECT_EQ(mxf.recognised, c.recognised);
        EXPECT_DOUBLE_EQ(mxf.record.duration, c.duration);
    }
}

}  // namespace
