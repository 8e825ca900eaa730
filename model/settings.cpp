/*
 * Defaults until a front end sets them: an empty program path and console conversion.
 */
#include "model/settings.h"

const char* program_path = "";
uint8_t use_ansi_code_page = 0;
