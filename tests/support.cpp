/*
 * Implements the shared test helpers: byte builders for crafted files, and in-process runs of
 * identify_and_report with their output captured. It also reads files, fixtures and ffprobe
 * answers, and has a UTF-8 decoder that feeds utf16le_to_local so expected texts match the report.
 * Report lines are split into label and value. identify_bytes and meta(MetaSlot) share the global
 * ident_result, so meta reads whatever the latest identify_bytes call left there.
 */
#include "tests/support.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "front/driver.h"
#include "platform/platform.h"

static Bytes pack(uint64_t v, int bytes, bool big_endian) {
    Bytes out(size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i) {
        // Byte i takes the bits at shift: le32(0x12345678) gives 78 56 34 12, and be32 gives 12 34
        // 56 78; bits above the width are dropped.
        int shift = 8 * (big_endian ? bytes - 1 - i : i);
        out[size_t(i)] = char((v >> shift) & 0xFF);
    }
    return out;
}

Bytes le16(uint32_t v) { return pack(v, 2, false); }
Bytes le32(uint32_t v) { return pack(v, 4, false); }
Bytes le64(uint64_t v) { return pack(v, 8, false); }
Bytes be16(uint32_t v) { return pack(v, 2, true); }
Bytes be32(uint32_t v) { return pack(v, 4, true); }
Bytes be64(uint64_t v) { return pack(v, 8, true); }
Bytes zeros(size_t n) { return Bytes(n, '\0'); }

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out += char(v);
    return out;
}

std::string program_in_data_dir() { return std::string(REELKIT_SOURCE_DIR) + "/data/reelkit"; }

RunResult run_driver_as(const std::string& argv0, const std::vector<std::string>& args) {
    // The driver keeps argument 0 as program_path: the texts stay alive until
    // the next run, as a process's arguments would.
    static std::vector<std::string> all;
    // Reassigned on each call, which ends the texts of the previous run; the static keeps the
    // current ones alive after this function returns.
    all = {argv0};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // &a[0] gives the writable char* that a main-style argv holds.
    for (std::string& a : all) argv.push_back(&a[0]);
    // Null-terminated like a real argv; the argc passed below counts only the texts.
    argv.push_back(nullptr);

    RunResult result;
    result.output = capture_output([&](FILE* out) {
        // The exit code is taken inside the capture, from the same call whose output is captured.
        result.exit_code = identify_and_report(int(all.size()), argv.data(), out);
    });
    return result;
}

RunResult run_driver(const std::vector<std::string>& args) {
    return run_driver_as(program_in_data_dir(), args);
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields no bytes, so the result is empty.
    s << in.rdbuf();
    return s.str();
}

std::string test_data(const std::string& name) {
    return std::string(REELKIT_SOURCE_DIR) + "/tests/data/" + name;
}

std::string local_text(const std::string& utf8) {
    // Decoded here on its own, not by the code under test, then converted as
    // the report converts UTF-16 texts for the console.
    std::string units;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the count of continuation bytes: below 0x80 none, below 0xE0 one,
        // below 0xF0 two, else three.
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // Keeps the lead byte's payload bits. For é (C3 A9) extra is 1 and the mask is 0x1F, so c
        // is 0x03; the loop then gives 0x03 << 6 | 0x29 = 0xE9.
        uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        // Stops at the end of the text, so a cut-off sequence keeps the bits read so far.
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        // Outside the basic plane a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600,
        // giving the high unit 0xD800 + 0x3D = 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            units += le16(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        units += le16(c);
    }
    char* local = utf16le_to_local(reinterpret_cast<const unsigned char*>(units.data()),
                                   int32_t(units.size() / 2), false);
    // A null result becomes an empty text; free releases the converted buffer.
    std::string result = local ? local : "";
    free(local);
    return result;
}

bool identify_bytes(bool (*identify)(FILE*, IdentResult*), const Bytes& file) {
    OpenBytes open(file);
    // The file is closed when open goes out of scope after the call; the results stay in the
    // global ident_result.
    return identify(open.file(), &ident_result);
}

std::string meta(MetaSlot slot) {
    // Indexes by slot without checking meta_count; the result is empty only when there is no item
    // array.
    return ident_result.meta_items ? std::string(ident_result.meta_items[slot].value) : std::string();
}

std::string meta(const IdentResult& record, const char* label) {
    for (int i = 0; i < record.meta_count; ++i)
        if (strcmp(record.meta_items[i].label, label) == 0) return record.meta_items[i].value;
    return "";
}

Fields read_probe(const std::string& path) {
    Fields fields;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so the value may itself contain '='; lines without one are
        // skipped.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // Quotes are stripped only when they enclose the whole value: codec_name="h264" gives
        // h264.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // A later line with the same key replaces an earlier one.
        fields[line.substr(0, eq)] = value;
    }
    return fields;
}

Fields probe_of(const std::string& fixture) {
    // clip.mkv becomes tests/data/clip.probe; a name without a dot keeps its whole text before
    // ".probe".
    return read_probe(test_data(fixture.substr(0, fixture.rfind('.')) + ".probe"));
}

double ratio(const std::string& text) {
    size_t slash = text.find('/');
    // 30000/1001 gives about 29.97.
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

static Report split_report(const std::string& text, bool prefix_audio_block) {
    Report report;
    bool in_meta = true;
    std::string block;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Report lines right-align the label in 12 columns, with the colon at index 12 and the
        // value from index 15, as in "   File Name:  notes.txt"; other lines are skipped.
        if (line.size() < 13 || line[12] != ':') continue;
        size_t start = line.find_first_not_of(' ');
        std::string label = line.substr(start, 12 - start);
        std::string value = line.size() > 15 ? line.substr(15) : "";
        // The File Format line ends the metadata part and itself goes into fields.
        if (label == "File Format") in_meta = false;
        if (label == "File Name") continue;
        if (label == "Audio Format" && prefix_audio_block) block = "Audio ";
        (in_meta ? report.meta : report.fields).emplace(label == "Audio Format" ? label : block + label, value);
    }
    return report;
}

Report parse_report(const std::string& text) { return split_report(text, false); }

Report parse_report_audio_apart(const std::string& text) { return split_report(text, true); }

std::string format(const char* pattern, double value) {
    char buf[64];
    // Output longer than 63 characters is cut off.
    snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

std::string lower(std::string s) {
    // The unsigned char cast keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}
