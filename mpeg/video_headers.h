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

    // What else the header says; each stays 0 when it does not say it.
    uint8_t has_profile;
    int32_t profile;        // profile_idc (H.264), general_profile_idc (HEVC), profile (MPEG-2)
    int32_t level;          // level_idc, general_level_idc, or the MPEG-2 level code
    int32_t bit_depth;      // luma bits per sample
    int32_t chroma_format;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4; with has_chroma
    uint8_t has_chroma;
    uint8_t scan;           // 0 not known, 1 progressive, 2 interlaced (as ScanType)
    int32_t sar_num, sar_den;  // sample aspect ratio; 0 not given
    // An MPEG-2 display aspect ratio that the header states outright.
    int32_t dar_num, dar_den;
    uint8_t has_range;      // the signal type gives the range
    uint8_t full_range;
    uint8_t has_colour;     // the colour description is present
    uint8_t colour_primaries, colour_transfer, colour_matrix;
    // The coded picture before a cropping window, where it differs; 0 otherwise.
    int32_t coded_width, coded_height;
};

// The 8 bytes after the sequence header code 00 00 01 B3.
bool parse_mpeg_sequence_header(const unsigned char* p, size_t size, VideoParams* params);

// A whole MPEG-1/MPEG-2 sequence from its start code 00 00 01 B3 on: the
// header, then the sequence extension (profile and level, size and rate
// extensions, progressive sequence, chroma format) and the sequence display
// extension (colour) when they follow within size.
bool parse_mpeg_sequence(const unsigned char* data, size_t size, VideoParams* params);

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
