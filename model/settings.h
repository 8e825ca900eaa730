// Settings that the identifiers and the codec database read, kept below the
// front ends that set them. Each thread has its own copy, so runs on
// different threads never see each other's settings.
#pragma once

#include <cstdint>

// The program's own path, argument 0; the codec database lies beside it.
extern thread_local const char* program_path;

// 1: UTF-16 texts are converted for the desktop (set by -A and by the
// windowed front end); 0: for the console.
extern thread_local uint8_t use_ansi_code_page;
