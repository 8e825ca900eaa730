#include "model/settings.h"

thread_local const char* program_path = "";
thread_local uint8_t use_ansi_code_page = 0;
