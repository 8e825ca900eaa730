#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises a raw video elementary stream that begins with a start code:
// H.264 or HEVC in the Annex B byte stream format (the first unit a
// parameter set, access unit delimiter or SEI, and a sequence parameter
// set that parses), or MPEG-4 Part 2 (the first start code a visual object
// sequence, visual object or video object (layer), and a video object
// layer header that parses). Reports the picture size, the frame rate (the
// usability information's timing, or the layer's time stamps) and, as a
// line below the codec's description, the profile, level and bit depth. Reads at
// most the first 64 KiB; the play time is not in these headers.
bool identify_raw_video(FILE* file, IdentResult* record);
