#include "containers/au.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "platform/platform.h"

// ".snd", then big-endian data offset, data size, encoding, sample rate and
// channels.
static const size_t kHeader = 24;
// A data size of all ones: the writer left it open.
static const uint32_t kSizeOpen = 0xFFFFFFFF;

static const FormatNames kAu = {"Sun/NeXT Audio (AU)", "AU", "Sun Microsystems", "https://www.oracle.com"};

// Encodings, their bits per sample (0: not fixed) and the database key of
// each: samples are big-endian, as QuickTime's sound types say.
static const struct {
    uint32_t encoding;
    int bits;
    CodecKey key;
} kAuCodecs[] = {
    {1, 8, {"qtaud", fourcc("ulaw")}},
    {2, 8, {"qtaud", fourcc("twos")}},
    {3, 16, {"qtaud", fourcc("twos")}},
    {4, 24, {"qtaud", fourcc("in24")}},
    {5, 32, {"qtaud", fourcc("in32")}},
    {6, 32, {"qtaud", fourcc("fl32")}},
    {7, 64, {"qtaud", fourcc("fl64")}},
    // G.721 and the 3- and 5-bit G.723 are the 32, 24 and 40 kbit/s rates
    // of G.726 ADPCM.
    {23, 4, {"qtaud", fourcc("G726")}},
    {24, 4, {"qtaud", fourcc("G722")}},
    {25, 3, {"qtaud", fourcc("G726")}},
    {26, 5, {"qtaud", fourcc("G726")}},
    {27, 8, {"qtaud", fourcc("alaw")}},
};

bool identify_au(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kHeader];
    if (read_window(file, 0, head, sizeof head) != sizeof head || memcmp(head, ".snd", 4) != 0) return false;
    const uint32_t offset = read_u32be(head + 4);
    if (offset < kHeader) return false;
    set_format(record, kAu);

    const uint32_t encoding = read_u32be(head + 12);
    record->has_audio = 1;
    record->sample_rate = fit_int32(read_u32be(head + 16));
    record->channels = fit_int32(read_u32be(head + 20));
    int bits = 0;
    for (const auto& codec : kAuCodecs) {
        if (codec.encoding != encoding) continue;
        bits = codec.bits;
        set_audio_codec(record, codec.key);
    }

    // Data that is left open, or claims more than the file holds, counts
    // what is there.
    const int64_t length = file_length(file);
    const int64_t stored = length > int64_t(offset) ? length - int64_t(offset) : 0;
    const uint32_t size = read_u32be(head + 8);
    const int64_t data = size == kSizeOpen || int64_t(size) > stored ? stored : int64_t(size);
    const double bit_rate = double(record->sample_rate) * record->channels * bits;
    if (bit_rate > 0) {
        record->audio_byte_rate = truncate_to_int32(bit_rate / 8);
        record->duration = double(data) * 8 / bit_rate;
    }
    set_data_rate(record, length);
    TrackInfo* track = add_record_audio_track(record, {record->audio_codec_section, record->audio_codec_id});
    if (track && bits > 0) track->bits_per_sample = bits;
    return true;
}
