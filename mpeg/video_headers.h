// Picture size and frame rate from the headers at the start of a video
// elementary stream: the MPEG-1/MPEG-2 sequence header and the sequence
// parameter sets of H.264 and HEVC. Each reader takes bytes already in
// memory and reads nothing beyond them.
#pragma once

#include <cstddef>
#include <cstdint>

struct VideoParams {
    int32_t width;
    int32_t height;
    double frame_rate;  // 0 when the header does not give it
};

// The 8 bytes after the sequence header code 00 00 01 B3.
bool parse_mpeg_sequence_header(const unsigned char* p, size_t size, VideoParams* params);

// What a sequence parameter set says of the coding beyond the picture: the
// profile and level numbers as coded, the H.264 constraint flags (set 0 in
// the top bit of the byte), the chroma format (0 monochrome, 1 4:2:0, 2
// 4:2:2, 3 4:4:4) and the luma bit depth.
struct CodingParams {
    uint32_t profile;
    uint32_t constraints;
    uint32_t level;
    uint32_t chroma_format;
    uint32_t bit_depth;
};

// A NAL unit as it stands in the stream (header byte(s) first, emulation
// prevention bytes still in), up to the next start code or less. With
// coding, also fills it when the set parses.
bool parse_h264_sps(const unsigned char* nal, size_t size, VideoParams* params,
                    CodingParams* coding = nullptr);
bool parse_hevc_sps(const unsigned char* nal, size_t size, VideoParams* params,
                    CodingParams* coding = nullptr);

// Looks through an elementary stream's first bytes (start codes 00 00 01
// and the units after them) for the header of the given kind and reads it.
enum VideoStreamKind { kVideoMpeg, kVideoH264, kVideoHevc };
bool find_video_params(VideoStreamKind kind, const unsigned char* data, size_t size,
                       VideoParams* params);
