// Compares the tracks and chapters a record holds with what ffprobe said
// about the same file (its flat output with -show_streams -show_chapters,
// the .probe beside a fixture).
#pragma once

#include <set>
#include <string>

#include "model/ident_record.h"
#include "tests/support.h"

// Fields that can be left out of the comparison of one fixture, each named
// as the stream key ffprobe uses ("tags.language", "disposition.default",
// "channel_layout", "color_primaries", "width", ...), or "chapters".
using SkippedFields = std::set<std::string>;

// Streams ffprobe lists that are not tracks here (attached pictures, a
// Matroska attachment) are passed over; every other stream is matched to
// the track at the same place in file order, and each field that both give
// must agree: kind, codec (through ffprobe's codec names), language, title,
// default and forced flags, width, height, display aspect ratio, field
// order, colour, bit depth, sample rate, channels and layout, mastering
// display and content light levels, Dolby Vision profile and level; the
// chapters' start, end and title. Fields ffprobe gives that the track lacks
// fail too, unless skipped.
void expect_tracks_agree(const IdentResult& record, const Fields& probe, const SkippedFields& skipped = {});

// The database identifier (FourCC text, or "0x0055") that a track of ffprobe's
// codec_name carries; empty when the name is not in the table.
std::string expected_codec_id(const std::string& codec_name);
