#include "front/json_writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

void JsonWriter::value_start() {
    if (need_comma_) out_->push_back(',');
    need_comma_ = true;
}

void JsonWriter::open(char bracket) {
    value_start();
    out_->push_back(bracket);
    need_comma_ = false;
}

void JsonWriter::close(char bracket) {
    out_->push_back(bracket);
    need_comma_ = true;
}

void JsonWriter::key(const char* name) {
    text(name);
    out_->push_back(':');
    need_comma_ = false;
}

namespace {

// The bytes that stand in a JSON text as they are: printable ASCII other
// than the quote and the backslash.
struct PlainBytes {
    bool plain[256];
};

constexpr PlainBytes plain_bytes() {
    PlainBytes bytes{};
    for (int c = 0x20; c < 0x7F; ++c) bytes.plain[c] = c != '"' && c != '\\';
    return bytes;
}

constexpr PlainBytes kPlain = plain_bytes();

}  // namespace

void JsonWriter::text(const char* value, size_t length) {
    value_start();
    // Plain bytes are copied; anything else (escapes, UTF-8 and bytes that
    // are not) takes the library's own writer, so that both give the same
    // bytes.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value);
    for (size_t i = 0; i < length; ++i) {
        if (!kPlain.plain[bytes[i]]) {
            *out_ += nlohmann::json(std::string(value, length))
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    out_->push_back('"');
    out_->append(value, length);
    out_->push_back('"');
}

void JsonWriter::text_or_null(const char* value) {
    if (value)
        text(value);
    else
        null();
}

void JsonWriter::signed_integer(int64_t value) {
    value_start();
    char digits[24];
    *out_ += std::string_view(digits, size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

void JsonWriter::unsigned_integer(uint64_t value) {
    value_start();
    char digits[24];
    *out_ += std::string_view(digits, size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

void JsonWriter::number(double value) {
    if (!std::isfinite(value)) {
        null();
        return;
    }
    value_start();
    // The library's shortest form that reads back as the same double.
    char digits[64];
    char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out_->append(digits, size_t(end - digits));
}

void JsonWriter::boolean(bool value) {
    value_start();
    *out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    value_start();
    *out_ += "null";
}
