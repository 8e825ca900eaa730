// The direct JSON writer gives the bytes of the JSON library's compact dump
// of the same values, which stored scanner outputs were written with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "front/json_writer.h"
#include "front/track_json.h"

namespace {

// Dumps with indent -1 for compact output, ensure_ascii off so non-ASCII bytes pass through, and
// the replace handler so invalid UTF-8 is replaced instead of throwing; the writer must match this
// exact mode byte for byte.
std::string library_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, TextsAsTheLibraryWritesThem) {
    const std::string texts[] = {
        "",
        "plain text, 123",
        "quote \" and backslash \\ and slash /",
        std::string("controls \b\f\n\r\t \x01\x1f \x7f end"),
        std::string("nul \0 inside", 12),
        "UTF-8: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC",
        "cut short \xC3",
        "bad lead \xC3( and lone continuation \x80 here",
        "overlong \xC0\xAF, surrogate \xED\xA0\x80, past U+10FFFF \xF4\x90\x80\x80",
        "\xFF\xFE",
    };
    // Each text is checked twice, once as a value through text() and once as an object key through
    // key(), since both paths must escape alike.
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        std::string written;
        JsonWriter w(&written);
        w.text(t);
        EXPECT_EQ(written, library_dump(Json(t)));
        // The same bytes as an object's key.
        written.clear();
        JsonWriter k(&written);
        k.begin_object();
        // key() takes a C string, so the text with an embedded zero is cut at that zero here; the
        // library key is built from t.c_str() as well, so both sides see the same shortened key.
        k.key(t.c_str());
        k.null();
        k.end_object();
        Json object = Json::object();
        object[t.c_str()] = nullptr;
        EXPECT_EQ(written, library_dump(object));
    }
}

TEST(JsonWriter, NumbersAsTheLibraryWritesThem) {
    const double doubles[] = {0.0, -0.0, 1.0, 25.0, 29.97002997002997, 0.1, 1.0 / 3, 1e-5, 123456789012345.0,
                              1e15, 1e16, 1e21, -2.5e-300, 5e-324, std::numeric_limits<double>::max(),
                              std::nan(""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    // NaN and the two infinities are in the list because the library dumps them as null, and
    // number() must write that same null.
    for (double d : doubles) {
        SCOPED_TRACE(d);
        std::string written;
        JsonWriter w(&written);
        w.number(d);
        EXPECT_EQ(written, library_dump(Json(d)));
    }
    const int64_t integers[] = {0, -1, 42, INT32_MIN, INT64_MIN, INT64_MAX};
    for (int64_t i : integers) {
        std::string written;
        JsonWriter w(&written);
        w.integer(i);
        EXPECT_EQ(written, library_dump(Json(i)));
    }
    std::string written;
    JsonWriter w(&written);
    // UINT64_MAX lies above INT64_MAX, so integer() must print it as the library prints the
    // unsigned value, not as a negative number.
    w.integer(UINT64_MAX);
    EXPECT_EQ(written, library_dump(Json(UINT64_MAX)));
}

TEST(JsonWriter, NestingAndSeparators) {
    std::string written;
    JsonWriter w(&written);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.boolean(true);
    // A null pointer must come out as null, the fourth element of "a".
    w.text_or_null(nullptr);
    w.end_array();
    w.key("b");
    w.begin_object();
    w.key("c");
    w.boolean(false);
    w.end_object();
    w.key("d");
    // A uint8_t must print as the number 7, not as a character.
    w.integer(uint8_t(7));
    w.end_object();
    Json expected = Json::object();
    expected["a"] = Json::array({Json::array(), Json::object(), true, nullptr});
    expected["b"] = Json{{"c", false}};
    expected["d"] = 7;
    // The library dump has a comma between values, a colon after each key, no separator after the
    // last member, and nothing inside empty containers; the writer must place its separators the
    // same way.
    EXPECT_EQ(written, library_dump(expected));
}

}  // namespace
