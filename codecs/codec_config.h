// Codec configurations that several containers carry in the same form:
// the ISO decoder configuration records (also Matroska's CodecPrivate and
// the payloads of its BlockAdditionMapping), MPEG-4 AudioSpecificConfig,
// and the video parameter headers of elementary streams. Each reader takes
// bytes already in memory, reads nothing beyond them, and fills the fields
// of a track that the configuration gives, leaving the others as they are:
// profile and level, picture size, bit depth, scan, display aspect ratio and
// colour for video (a frame rate only when the track has none yet, since
// the container's timing is the better answer); sample rate, channels and
// channel mask for AAC. A record whose parameter set cannot be read still
// gives its own fields. False when the bytes are not a configuration it can
// read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/tracks.h"
#include "mpeg/video_headers.h"

// avcC: AVCDecoderConfigurationRecord (profile, level, and from its first
// sequence parameter set: size, bit depth, scan, sample aspect, colour).
bool read_avc_config(const unsigned char* data, size_t size, TrackInfo* track);

// hvcC: HEVCDecoderConfigurationRecord, with its sequence parameter set.
bool read_hevc_config(const unsigned char* data, size_t size, TrackInfo* track);

// av1C: AV1CodecConfigurationRecord, with a sequence header OBU when it
// carries one.
bool read_av1_config(const unsigned char* data, size_t size, TrackInfo* track);

// vpcC: VP codec configuration, the box payload from its version byte on
// (Matroska's VP9 CodecPrivate differs and is not read here).
bool read_vp_config(const unsigned char* data, size_t size, TrackInfo* track);

// dvcC, dvvC, dvwC: Dolby Vision decoder configuration record.
bool read_dolby_vision_config(const unsigned char* data, size_t size, TrackInfo* track);

// An H.264 or HEVC sequence parameter set NAL unit as it stands in a
// stream (header first, emulation prevention bytes still in).
bool read_h264_sps_track(const unsigned char* nal, size_t size, TrackInfo* track);
bool read_hevc_sps_track(const unsigned char* nal, size_t size, TrackInfo* track);

// An MPEG-1/MPEG-2 sequence header from its start code 00 00 01 B3 on,
// with the extensions that follow it (sequence, display) when given.
bool read_mpeg_video_sequence(const unsigned char* data, size_t size, TrackInfo* track);

// The first bytes of a video elementary stream (start codes 00 00 01 and
// the units after them): the first sequence header with its extensions, or
// the first sequence parameter set, of the given kind.
bool read_video_stream_start(VideoStreamKind kind, const unsigned char* data, size_t size, TrackInfo* track);

// MPEG-4 Visual decoder specific information (the visual object sequence
// and object layer headers): the profile and level indication, as profile
// (its high four bits) and level (its low four), and 4:2:0 sampling where a
// video object layer follows outside the studio profiles.
bool read_mpeg4_visual_config(const unsigned char* data, size_t size, TrackInfo* track);

// AudioSpecificConfig: sample rate, channels and their layout.
bool read_aac_config(const unsigned char* data, size_t size, TrackInfo* track);
