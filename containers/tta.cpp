#include "containers/tta.h"

#include <cstring>

#include "model/byte_order.h"
#include "model/file_window.h"
#include "model/record_fill.h"
#include "model/tracks.h"
#include "platform/platform.h"

// "TTA1", audio format, channels, bits per sample (2 each), sample rate,
// samples per channel (4 each), header CRC.
static const size_t kHeader = 22;
// The audio formats a TTA1 header carries: 1 integer PCM, 2 the other
// code that decoders accept.
static const uint16_t kFormatPcm = 1;
static const uint16_t kFormatOther = 2;

static const FormatNames kTta = {"True Audio (TTA)", "TTA", "Tau Software", "https://tausoft.org"};
// The WAVE format tag under which other containers carry TTA.
static const CodecKey kTtaCodec = {"msaud", 0x77A1};

bool identify_tta(FILE* file, IdentResult* record) {
    clear_ident_result(record);
    rewind(file);
    unsigned char head[kHeader];
    const size_t got = read_window(file, 0, head, sizeof head);
    if (got < 6 || memcmp(head, "TTA1", 4) != 0) return false;
    const uint16_t format = read_u16le(head + 4);
    if (format != kFormatPcm && format != kFormatOther) return false;
    set_format(record, kTta);
    if (got < kHeader) return true;

    record->has_audio = 1;
    set_audio_codec(record, kTtaCodec);
    record->channels = read_u16le(head + 6);
    const uint32_t rate = read_u32le(head + 10);
    record->sample_rate = fit_int32(rate);
    const uint32_t samples = read_u32le(head + 14);
    if (record->sample_rate > 0) record->duration = double(samples) / record->sample_rate;
    set_data_rate(record, file_length(file));
    TrackInfo* track = add_record_audio_track(record, kTtaCodec);
    if (track) track->bits_per_sample = read_u16le(head + 8);
    return true;
}
