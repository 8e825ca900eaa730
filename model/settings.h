// Settings that the identifiers and the codec database read, kept below the
// front ends that set them. A front end sets them before any identification
// starts; while identifiers run, on one thread or several, they only read
// them.
#pragma once

#include <cstdint>

// The program's own path, argument 0; the codec database lies beside it.
extern const char* program_path;

// 1: UTF-16 texts are converted for the desktop (set by -A and by the
// windowed front end); 0: for the console.
extern uint8_t use_ansi_code_page;
