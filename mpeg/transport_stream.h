// The MPEG transport stream identifier: 188-byte packets, 192-byte packets
// with a 4-byte time code in front (M2TS, as on Blu-ray discs and camcorders)
// and 204-byte packets with 16 bytes of error protection behind. The program
// tables name the streams; the first video and audio stream's headers give
// picture size, frame rate and sound parameters; the clock references at the
// start and the end give the play time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/ident_record.h"

// Recognises a transport stream by its sync byte at the packet period from
// the first byte on, then reads a window at the start and one at the end.
bool identify_transport_stream(FILE* file, IdentResult* record);

// What a program map table's stream type (with the registration and
// descriptor tags around it) names: a row of the codec table.
enum TsStreamKind : uint8_t { kTsOther, kTsVideo, kTsAudio };
enum TsPayload : uint8_t {
    kPayloadUnread,  // no header of it is read here
    kPayloadMpegVideo,
    kPayloadH264,
    kPayloadHevc,
    kPayloadMpegAudio,
    kPayloadAdts,
    kPayloadLoas,  // AAC in LATM
    kPayloadAc3,  // AC-3 and E-AC-3
    kPayloadDts,  // DTS, and the core at the start of DTS-HD
};
struct TsCodec {
    uint8_t stream_type;
    uint32_t registration;    // FourCC of a registration descriptor the stream needs; 0: none
    uint8_t descriptor_tag;   // descriptor the stream needs; 0: none
    TsStreamKind kind;
    const char* section;      // codec database section; null when none fits
    uint32_t code;            // FourCC or WAVE format tag in that section
    TsPayload payload;
};

// The codec a stream type names, given the registration FourCCs (of the
// stream and of its program) and descriptor tags found around it; null when
// the table has no row for it. `registrations` and `tags` hold `*_count`
// entries.
const TsCodec* find_ts_codec(uint8_t stream_type, const uint32_t* registrations,
                             int registration_count, const uint8_t* tags, int tag_count);
