// Writes JSON text straight into a string, in exactly the form of the JSON
// library's compact dump (no spaces, keys in the order written, texts that
// are not valid UTF-8 with U+FFFD, numbers that are not finite as null), but
// without building a tree of values first: the scanner writes an entry per
// file, and building and freeing the tree cost more than the identification
// of many small files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

class JsonWriter {
public:
    explicit JsonWriter(std::string* out) : out_(out) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The key of the next value in the object being written.
    void key(const char* name);

    void text(const char* value, size_t length);
    void text(const char* value) { text(value, std::char_traits<char>::length(value)); }
    void text(const std::string& value) { text(value.data(), value.size()); }
    // value, or null for a null pointer
    void text_or_null(const char* value);
    template <typename Integer, typename = std::enable_if_t<std::is_integral<Integer>::value>>
    void integer(Integer value) {
        if (std::is_signed<Integer>::value)
            signed_integer(int64_t(value));
        else
            unsigned_integer(uint64_t(value));
    }
    void number(double value);  // null when NaN or infinite
    void boolean(bool value);
    void null();

private:
    void open(char bracket);
    void close(char bracket);
    void value_start();
    void signed_integer(int64_t value);
    void unsigned_integer(uint64_t value);

    std::string* out_;
    bool need_comma_ = false;  // a value was written in the open object or array
};
