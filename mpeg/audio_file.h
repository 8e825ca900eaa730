#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises an audio elementary file: MPEG audio (MP3, MP2, MP1), AAC in
// ADTS, AC-3 and E-AC-3. The file begins with an ID3v2 tag, or with a frame
// header that a second frame header confirms at the first frame's length.
// Reads the first frame, a Xing/Info or VBRI header, the ID3v2 and ID3v1
// tags; the duration comes from the frame count or from the audio size over
// the bit rate. The stream is the file's one track; ID3v2 chapter frames
// are its chapters.
bool identify_audio_file(FILE* file, IdentResult* record);
