#include "codecs/codec_config.h"

// The readers are filled in one by one; until a reader is in place it
// reports that it read nothing, and the track keeps what its container said.
bool read_avc_config(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_hevc_config(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_av1_config(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_vp_config(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_dolby_vision_config(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_h264_sps_track(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_hevc_sps_track(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_mpeg_video_sequence(const unsigned char*, size_t, TrackInfo*) { return false; }
bool read_aac_config(const unsigned char*, size_t, TrackInfo*) { return false; }
