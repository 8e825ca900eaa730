#include "tests/support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "front/driver.h"
#include "platform/platform.h"

static Bytes pack(uint64_t v, int bytes, bool big_endian) {
    Bytes out(size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i) {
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
    all = {argv0};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    RunResult result;
    result.output = capture_output([&](FILE* out) {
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
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        if (c >= 0x10000) {
            units += le16(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        units += le16(c);
    }
    char* local = utf16le_to_local(reinterpret_cast<const unsigned char*>(units.data()),
                                   int32_t(units.size() / 2), false);
    std::string result = local ? local : "";
    free(local);
    return result;
}
