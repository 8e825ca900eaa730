// Helpers shared by the tests: byte builders for crafted files, temporary
// files, runs of the driver in-process or of the built executables, and the
// reading of reports and ffprobe answers that real-file tests compare.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "model/ident_record.h"
#include "model/meta_text.h"

using Bytes = std::string;

Bytes le16(uint32_t v);
Bytes le32(uint32_t v);
Bytes le64(uint64_t v);
Bytes be16(uint32_t v);
Bytes be32(uint32_t v);
Bytes be64(uint64_t v);
Bytes zeros(size_t n);
// Bytes given by value, as in bytes({0x00, 0x00, 0x01, 0xBA}).
Bytes bytes(std::initializer_list<int> values);

// A file in a fresh temporary directory, removed with the object.
class TempFile {
public:
    explicit TempFile(const Bytes& contents, const std::string& name = "sample.bin");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
};

// The file's bytes opened for binary reading, for calling an identifier
// directly. Closed with the object.
class OpenBytes {
public:
    explicit OpenBytes(const Bytes& contents);
    ~OpenBytes();
    OpenBytes(const OpenBytes&) = delete;
    OpenBytes& operator=(const OpenBytes&) = delete;
    FILE* file() const { return file_; }

private:
    TempFile temp_;
    FILE* file_;
};

struct RunResult {
    std::string output;
    int exit_code;
};

// Argument 0 under which the shipped codec database (data/reelkit.cdb) lies
// beside the "program".
std::string program_in_data_dir();

// What write puts on the binary stream it is given, as written.
std::string capture_output(const std::function<void(FILE*)>& write);

// Runs identify_and_report in this process; argv[0] is program_in_data_dir()
// unless the arguments start with an explicit program path via run_driver_as.
RunResult run_driver(const std::vector<std::string>& args);
RunResult run_driver_as(const std::string& argv0, const std::vector<std::string>& args);

// Runs an executable with the arguments (no shell) and captures its standard
// output and exit code. On Windows the program and arguments are UTF-8.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env = {});

// Text as a console program writes it on this system: unchanged on Linux,
// every line feed preceded by a carriage return on Windows.
std::string console_text(const std::string& text);

// Makes the file at path size bytes long, sparse where the file system
// allows: no disk space is used for the bytes added.
bool set_file_size(const std::string& path, int64_t size);

// True where UTF-16 texts are converted to UTF-8 (Linux); false where they
// go to an 8-bit code page (Windows, tested in tests/windows/).
bool texts_are_utf8();

// A text written in UTF-8 as the report shows it in the console's code page
// (the same UTF-8 on Linux): the expected value of a metadata line. The text
// must be well-formed UTF-8.
std::string local_text(const std::string& utf8);

// Reads a whole file; empty when it cannot be read.
Bytes read_file(const std::string& path);

// Path of a committed test fixture under tests/data/.
std::string test_data(const std::string& name);

// The answer of an identifier called directly on a file's bytes, and the
// record it filled; what the record owns is released with the object.
template <bool (*identify)(FILE*, IdentResult*)>
struct IdentifiedBy {
    bool recognised;
    IdentResult record{};
    explicit IdentifiedBy(const Bytes& file) {
        OpenBytes open(file);
        recognised = identify(open.file(), &record);
    }
    ~IdentifiedBy() { clear_ident_result(&record); }
    IdentifiedBy(const IdentifiedBy&) = delete;
    IdentifiedBy& operator=(const IdentifiedBy&) = delete;
};

// Calls the identifier on the bytes with the program's own record,
// ident_result, as a run does.
bool identify_bytes(bool (*identify)(FILE*, IdentResult*), const Bytes& file);

// The text of ident_result's metadata slot; empty when the record has none.
std::string meta(MetaSlot slot);

// The value of the record's metadata item with the label; empty without one.
std::string meta(const IdentResult& record, const char* label);

using Fields = std::map<std::string, std::string>;

// ffprobe's flat output: key=value or key="value" per line.
Fields read_probe(const std::string& path);

// The ffprobe answer committed beside a fixture under tests/data/: the
// fixture's name with its extension replaced by ".probe".
Fields probe_of(const std::string& fixture);

// One of ffprobe's "num/den" values (such as r_frame_rate) as a number.
double ratio(const std::string& text);

// A report's "%12s:  %s" lines split into label and value.
struct Report {
    Fields meta;    // the lines before the format block
    Fields fields;  // the first line of each label after it
};

Report parse_report(const std::string& text);
// As parse_report, but the labels of the audio codec block after its
// "Audio Format" line are kept as "Audio " + label, apart from the video
// block's.
Report parse_report_audio_apart(const std::string& text);

// One number printed with a printf pattern.
std::string format(const char* pattern, double value);

// The text in lower (upper) case, ASCII letters only.
std::string lower(std::string s);
std::string upper(std::string s);
