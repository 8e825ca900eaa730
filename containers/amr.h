#pragma once

#include <cstdio>

#include "model/ident_record.h"

// Recognises an AMR or AMR-WB file by its magic line ("#!AMR\n" or
// "#!AMR-WB\n"). The first frame's mode gives the frame size, and the size
// of the rest of the file over it the number of 20 ms frames: the play time
// of a file that keeps one mode. Once the signature matched the answer is
// true.
bool identify_amr(FILE* file, IdentResult* record);
