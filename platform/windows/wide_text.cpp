#include <windows.h>

#include <cstdlib>
#include <vector>

#include "model/byte_order.h"
#include "platform/platform.h"

// The console's text is in the OEM code page, the desktop's in the ANSI code
// page. Characters a code page cannot carry become its default character
// ("?") or the system's nearest fit.
char* utf16le_to_local(const unsigned char* text, int32_t units, bool ansi_code_page) {
    std::vector<wchar_t> wide;
    for (int32_t i = 0; i < units; ++i) {
        wchar_t unit = wchar_t(read_u16le(text + 2 * size_t(i)));
        if (unit == 0) break;
        wide.push_back(unit);
    }
    UINT code_page = ansi_code_page ? CP_ACP : CP_OEMCP;
    int length = wide.empty() ? 0
                              : WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()),
                                                    nullptr, 0, nullptr, nullptr);
    if (length < 0) length = 0;
    char* result = static_cast<char*>(malloc(size_t(length) + 1));
    if (!result) return nullptr;
    if (length > 0 && WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()), result,
                                          length, nullptr, nullptr) != length) {
        length = 0;
    }
    result[length] = '\0';
    return result;
}
