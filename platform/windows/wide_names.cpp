/*
 * Converts between UTF-8 and UTF-16 with the system's converters. Each conversion first measures
 * the result, then fills a buffer of exactly that size. Empty input or any failure yields an empty
 * string. system_path builds on utf8_to_wide to give long paths their "\\?\" form.
 */
#include "platform/windows/wide_names.h"

#include <windows.h>

#include <climits>
#include <cstring>

std::wstring utf8_to_wide(const char* text) {
    size_t bytes = strlen(text);
    // The system calls take an int length, so longer texts are refused.
    if (bytes == 0 || bytes > size_t(INT_MAX)) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text, int(bytes), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text, int(bytes), &wide[0], length) != length) {
        return std::wstring();
    }
    return wide;
}

static std::string from_wide(UINT code_page, const wchar_t* text, size_t length) {
    if (length == 0 || length > size_t(INT_MAX)) return std::string();
    int bytes = WideCharToMultiByte(code_page, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(size_t(bytes), '\0');
    if (WideCharToMultiByte(code_page, 0, text, int(length), &out[0], bytes, nullptr, nullptr) !=
        bytes) {
        return std::string();
    }
    return out;
}

std::string wide_to_utf8(const wchar_t* text, size_t length) {
    return from_wide(CP_UTF8, text, length);
}

std::string wide_to_ansi(const wchar_t* text, size_t length) {
    return from_wide(CP_ACP, text, length);
}

// Room left below MAX_PATH: a directory's path must leave space for an 8.3
// name inside it.
static const size_t kShortPathLimit = MAX_PATH - 12;

std::wstring system_path(const char* path) {
    std::wstring wide = utf8_to_wide(path);
    // kShortPathLimit is 260 - 12 = 248, so a 247-unit path is returned as it stands. A path of
    // 248 or more units, unless already in long form, is made absolute.
    if (wide.size() < kShortPathLimit || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
    DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (room == 0) return wide;
    std::wstring full(size_t(room), L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), room, &full[0], nullptr);
    // The first call counts the terminator. A second result at or above room means the path did
    // not fit, so the unconverted form is kept.
    if (length == 0 || length >= room) return wide;
    full.resize(length);
    // "\\server\share\x" becomes "\\?\UNC\server\share\x".
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
