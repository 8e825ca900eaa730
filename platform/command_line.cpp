// The windowed program's own split of its command line. Unlike the C
// runtime's split, a backslash before a double quote has no special meaning,
// so a quoted directory name ending in a backslash arrives intact.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

static bool is_separator(char c) { return c == ' ' || c == '\t'; }

char** split_command_line(const char* line, int* count) {
    if (!line) line = "";
    // At most one argument for every two characters (a character and the
    // separator after it), plus one; the texts take no more room than the
    // line itself, plus a terminator each.
    size_t length = strlen(line);
    size_t max_args = length / 2 + 1;
    size_t table = (max_args + 1) * sizeof(char*);
    char* block = static_cast<char*>(malloc(table + length + max_args));
    if (!block) return nullptr;
    char** argv = reinterpret_cast<char**>(block);
    char* out = block + table;
    int n = 0;
    const char* p = line;
    while (true) {
        while (is_separator(*p)) ++p;
        if (*p == '\0') break;
        argv[n++] = out;
        bool quoted = false;
        for (; *p != '\0' && (quoted || !is_separator(*p)); ++p) {
            if (*p == '"') {
                quoted = !quoted;
            } else {
                *out++ = *p;
            }
        }
        *out++ = '\0';
    }
    argv[n] = nullptr;
    *count = n;
    return argv;
}
