// Shared between the codec configuration readers.
#pragma once

#include "model/tracks.h"
#include "mpeg/video_headers.h"

// Copies what a video header gave into a track: size, profile and level,
// bit depth, scan, display aspect ratio, colour; a frame rate only where
// the track has none yet.
void apply_video_params(const VideoParams& v, TrackInfo* track);
