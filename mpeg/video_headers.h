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

// A NAL unit as it stands in the stream (header byte(s) first, emulation
// prevention bytes still in), up to the next start code or less.
bool parse_h264_sps(const unsigned char* nal, size_t size, VideoParams* params);
bool parse_hevc_sps(const unsigned char* nal, size_t size, VideoParams* params);

// Looks through an elementary stream's first bytes (start codes 00 00 01
// and the units after them) for the header of the given kind and reads it.
enum VideoStreamKind { kVideoMpeg, kVideoH264, kVideoHevc };
bool find_video_params(VideoStreamKind kind, const unsigned char* data, size_t size,
                       VideoParams* params);
