// Conversions between the programs' UTF-8 names and the system's UTF-16
// names, for the Windows platform files only.
#pragma once

#include <string>

// UTF-8 text to UTF-16; an empty text when it cannot be converted.
std::wstring utf8_to_wide(const char* text);

// UTF-16 text to UTF-8 (a lone surrogate becomes U+FFFD).
std::string wide_to_utf8(const wchar_t* text, size_t length);
inline std::string wide_to_utf8(const std::wstring& text) {
    return wide_to_utf8(text.data(), text.size());
}

// UTF-16 text in the desktop's code page, converted as the system's own
// ANSI calls convert it.
std::string wide_to_ansi(const wchar_t* text, size_t length);

// A UTF-8 path as the system's wide calls take it: a path of MAX_PATH
// characters or more is made absolute and given the long form ("\\?\",
// "\\?\UNC\" for a network path), which lifts the limit. An empty text when
// the path cannot be converted.
std::wstring system_path(const char* path);
