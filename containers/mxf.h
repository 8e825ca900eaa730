#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises an MXF file by its header partition pack, at the start or after
// a run-in of less than 64 KiB, and reads the header metadata that follows
// it (at most 256 KiB): the primer pack and the local sets of the preface,
// content storage, packages, tracks, sequences and essence descriptors. The
// play time comes from the material package's picture and sound tracks, the
// picture and sound parameters and the codecs from the essence descriptors,
// the operational pattern from the partition pack. When the header partition
// is open and incomplete, the header metadata of the footer partition (at
// most 64 KiB, found through the partition pack or the random index pack at
// the end) takes its place where it has any.
bool identify_mxf(FILE* file, IdentResult* record);
