// End-to-end runs of the built reelkit-scan: its JSON agrees with
// reelkit-cli's report, its order does not depend on the threads, and files
// it cannot examine give error entries without stopping the scan.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "front/report.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A fresh directory, removed with everything in it.
class TempDir {
public:
    // mkdtemp replaces the six X's in this writable array with a unique suffix and creates the
    // directory with owner-only permissions.
    TempDir() {
        char pattern[] = "/tmp/reelkit-scan-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        // Gives the owner full permissions on the top directory again, whatever mode a test left
        // it in, so remove_all can list and delete what is inside; the error_code overloads keep
        // the destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    // Missing parent folders are created first, so names such as "d2/3_x.avi" or "tree/z_last.txt"
    // work; the temporary stream writes in binary and is closed at the end of the statement,
    // before the path is returned.
    std::string file(const std::string& name, const Bytes& contents) const {
        std::string p = path_ + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }

private:
    std::string path_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text ended by a line feed becomes a line: for "a\nb" the loop yields {"a"} and stops
    // with start at 2, not 3, and the check below reports the unterminated tail.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
    return lines;
}

std::vector<Json> json_lines(const std::string& text) {
    std::vector<Json> objects;
    for (const std::string& line : lines_of(text)) {
        // Parsing with no callback and exceptions off returns a discarded value for a bad line
        // instead of throwing, so the check fails but the vector still keeps one element per line,
        // in step with the file list.
        Json j = Json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << line;
        objects.push_back(j);
    }
    return objects;
}

// open_memstream lets a report formatter that writes to a FILE be captured as a string; text and
// size are valid only after fclose, and the buffer is heap memory the caller must free.
std::string text_of(void (*write)(FILE*, double), double value) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    write(out, value);
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

// snprintf cuts the text at 63 characters rather than overflowing; it is used for the audio bit
// rate with %0.1f, as the report prints it.
std::string printf_text(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// Notes are appended with no label and unchanged, so they must already carry their own indent and
// line feeds.
std::string description_lines(const Json& info) {
    std::string out;
    if (info.contains("maker")) out += "      Author:  " + info["maker"].get<std::string>() + "\n";
    if (info.contains("web_site")) out += "    Web Site:  " + info["web_site"].get<std::string>() + "\n";
    if (info.contains("notes")) out += info["notes"].get<std::string>();
    return out;
}

std::string codec_block(const Json& codec, const char* heading, bool audio) {
    std::string out = std::string("\n") + heading + ":";
    if (codec.contains("name")) out += "  " + codec["name"].get<std::string>();
    out += "\n";
    if (codec.contains("id")) {
        std::string id = codec["id"];
        // An id that starts with "0x" and is longer than four characters, such as "0x0001", is
        // printed bare as a Format ID for audio or a FourCC for video; any other id is printed as
        // a quoted FourCC.
        if (id.rfind("0x", 0) == 0 && id.size() > 4)
            out += std::string(audio ? "   Format ID:  " : "      FourCC:  ") + id + "\n";
        else
            out += "      FourCC:  \"" + id + "\"\n";
    }
    // The codec's notes come without the database's indent and final line
    // feed: the report prints each line indented by two blanks.
    Json described = codec;
    if (codec.contains("notes")) {
        std::string notes = codec["notes"], indented;
        size_t from = 0;
        // Each line of the notes gets two blanks in front: "a\nb" becomes "  a\n" in the loop,
        // with from then at 2, and the last line becomes "  b\n" below.
        for (size_t end; (end = notes.find('\n', from)) != std::string::npos; from = end + 1)
            indented += "  " + notes.substr(from, end - from) + "\n";
        described["notes"] = indented + "  " + notes.substr(from) + "\n";
    }
    return out + description_lines(described);
}

// The report of reelkit-cli as the JSON entry tells it, file-name line
// included: equal to the real report only when every value agrees.
std::string report_from_json(const Json& j) {
    std::string path = j["path"];
    // An error entry's report is the message line alone, with no file-name line.
    if (j.contains("error")) return j["error"].get<std::string>() + "\n";
    // When the path has no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole
    // path is used as the file name.
    std::string out = "   File Name:  " + path.substr(path.find_last_of('/') + 1) + "\n";
    // A null format means either an empty file, when the size is zero, or an unrecognised one.
    if (j["format"].is_null())
        return out + (j["size"] == 0 ? "\n File Format:  empty file\n" : "\n File Format:  unknown\n");
    if (j.contains("metadata")) {
        // The object keeps the labels in the record's order.
        for (auto& item : j["metadata"].items()) {
            char line[512];
            // %12s right-aligns each metadata label in twelve columns, so its colon lines up under
            // the fixed labels such as "   File Name"; a line longer than the 512-byte buffer
            // would be cut.
            snprintf(line, sizeof line, "%12s:  %s\n", item.key().c_str(),
                     item.value().get<std::string>().c_str());
            out += line;
        }
    }
    out += "\n File Format:  " + j["format"]["name"].get<std::string>() + "\n" +
           description_lines(j["format"]);
    bool video = j.contains("video"), audio = j.contains("audio");
    if (video || audio)
        out += std::string("\n     Content:  ") + (video && audio ? "Video and Audio" : video ? "Video only" : "Audio only") + "\n";
    if (j.contains("duration")) {
        // With no Content line before it, the duration still needs a blank line to set it apart
        // from the format block.
        if (!video && !audio) out += "\n";
        // write_duration and write_frame_rate are the report's own formatters, so durations and
        // frame rates get the same digits as in reelkit-cli.
        out += "    Duration:  " + text_of(write_duration, j["duration"]);
        if (j.contains("data_rate_kbps"))
            out += "\n   Data Rate:  " + std::to_string(j["data_rate_kbps"].get<int64_t>()) + " kbps (ave)";
        out += "\n";
    }
    if (video) {
        const Json& v = j["video"];
        std::vector<std::string> items;
        // Only width is tested for; height is read whenever width is present.
        if (v.contains("width")) items.push_back(std::to_string(v["width"].get<int>()) + " x " + std::to_string(v["height"].get<int>()));
        if (v.contains("frame_rate")) items.push_back(text_of(write_frame_rate, v["frame_rate"]));
        if (!items.empty()) out += "  Video Info:  " + items[0] + (items.size() > 1 ? ", " + items[1] : "") + "\n";
    }
    if (audio) {
        const Json& a = j["audio"];
        std::string line;
        auto add = [&line](const std::string& item) { line += (line.empty() ? "" : ", ") + item; };
        if (a.contains("sample_rate")) add(std::to_string(a["sample_rate"].get<int>()) + " Hz");
        if (a.contains("bit_rate_kbps")) add(printf_text("%0.1f", a["bit_rate_kbps"]) + " kbps");
        // One channel or fewer is mono; any larger count is printed as stereo.
        if (a.contains("channels")) add(a["channels"].get<int>() <= 1 ? "mono" : "stereo");
        if (!line.empty()) out += "  Audio Info:  " + line + "\n";
    }
    if (video && j["video"].contains("codec")) out += codec_block(j["video"]["codec"], "Video Format", false);
    if (audio && j["audio"].contains("codec")) out += codec_block(j["audio"]["codec"], "Audio Format", true);
    return out;
}

// Every committed media file, the samples and the test fixtures.
std::vector<std::string> media_files() {
    std::vector<std::string> files;
    for (const char* dir : {"/samples", "/tests/data"}) {
        for (const auto& entry : fs::directory_iterator(std::string(REELKIT_SOURCE_DIR) + dir)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = entry.path().extension();
            // Scripts, probe files, markdown and the database are left out; sorting fixes the
            // order whatever order the directory listing comes in.
            if (ext == ".sh" || ext == ".probe" || ext == ".md" || ext == ".cdb") continue;
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Scan, JsonAgreesWithTheReportOfEveryFile) {
    TempDir dir;
    std::vector<std::string> files = media_files();
    // The three extra paths go at the end, so the checks below can find them counting from the
    // back: an empty file, five bytes of noise, and a path that does not exist.
    files.push_back(dir.file("empty.avi", ""));
    files.push_back(dir.file("noise.bin", bytes({0x00, 0xFF, 0x13, 0x37, 0x80})));
    files.push_back(dir.path() + "/missing.mp4");

    RunResult scan = run_program(REELKIT_SCAN, [&] {
        std::vector<std::string> args{"--json", "-j", "2"};
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }());
    // Only the missing file makes the exit code 1; empty and unrecognised files give entries with
    // a null format.
    EXPECT_EQ(scan.exit_code, 1);  // the missing file
    std::vector<Json> entries = json_lines(scan.output);
    ASSERT_EQ(entries.size(), files.size());
    int recognised = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(entries[i]["path"], files[i]);
        RunResult cli = run_program(REELKIT_CLI, {files[i]});
        // Rebuilding reelkit-cli's report from the JSON entry compares every JSON value with the
        // real report at once.
        EXPECT_EQ(report_from_json(entries[i]), cli.output);
        recognised += entries[i].contains("format") && !entries[i]["format"].is_null();
    }
    // Requiring at least twenty recognised files keeps the comparison from passing on
    // unknown-format entries alone.
    EXPECT_GE(recognised, 20);
    // Counting from the back, entries -3, -2 and -1 are the empty file, the noise file and the
    // missing path, in the order they were added above.
    EXPECT_TRUE(entries[files.size() - 3]["format"].is_null());
    EXPECT_EQ(entries[files.size() - 3]["size"], 0);
    EXPECT_TRUE(entries[files.size() - 2]["format"].is_null());
    EXPECT_EQ(entries[files.size() - 1]["error"], "Can't open file \"" + files.back() + "\".");
    EXPECT_FALSE(entries[files.size() - 1].contains("format"));
}

TEST(Scan, ReportModeIsTheCliReportOfEachFile) {
    std::vector<std::string> files = media_files();
    std::vector<std::string> args{"--report"};
    args.insert(args.end(), files.begin(), files.end());
    std::string expected;
    // The expected output puts one blank line between reports, with none before the first or after
    // the last.
    for (const std::string& f : files) expected += (expected.empty() ? "" : "\n") + run_program(REELKIT_CLI, {f}).output;
    RunResult scan = run_program(REELKIT_SCAN, args);
    EXPECT_EQ(scan.exit_code, 0);
    EXPECT_EQ(scan.output, expected);
}

TEST(Scan, SummaryLines) {
    std::string samples = std::string(REELKIT_SOURCE_DIR) + "/samples";
    RunResult scan = run_program(REELKIT_SCAN, {samples + "/sample.avi", samples + "/hello.txt"});
    EXPECT_EQ(scan.output,
              samples + "/sample.avi: Audio-Video Interleaved (AVI), 3.000 sec, 160 x 120, 15.000 fps, "
                        "Xvid MPEG-4 Video, 22050 Hz, 176.4 kbps, mono, PCM (uncompressed)\n" +
                  samples + "/hello.txt: ASCII Text\n");
    EXPECT_EQ(scan.exit_code, 0);
}

// A tree of the committed files copied into nested folders, walked in name
// order; the order of the entries must not depend on the number of threads.
TEST(Scan, OrderIsTheWalkOrderWhateverTheThreads) {
    TempDir dir;
    std::vector<std::string> files = media_files();
    std::vector<std::string> expected;
    for (int folder = 0; folder < 3; ++folder) {
        for (size_t i = 0; i < files.size(); ++i) {
            // Names chosen so that byte order differs from creation order.
            std::string name = "d" + std::to_string(2 - folder) + "/" + std::to_string(files.size() - i) + "_" +
                               fs::path(files[i]).filename().string();
            expected.push_back(dir.file(name, read_file(files[i])));
        }
    }
    std::sort(expected.begin(), expected.end());
    RunResult one = run_program(REELKIT_SCAN, {"--json", "-j", "1", dir.path()});
    RunResult two = run_program(REELKIT_SCAN, {"--json", "-j", "2", dir.path()});
    // The trailing slash on the directory is checked only through the first path below, with seven
    // threads.
    RunResult many = run_program(REELKIT_SCAN, {"--json", "-j", "7", dir.path() + "/"});
    // Output with one thread and with two threads must be identical byte for byte.
    EXPECT_EQ(one.output, two.output);
    std::vector<Json> entries = json_lines(one.output);
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i]["path"], expected[i]);
    // A trailing slash on the directory gives no doubled slash.
    std::vector<Json> slashed = json_lines(many.output);
    ASSERT_EQ(slashed.size(), expected.size());
    EXPECT_EQ(slashed[0]["path"], expected[0]);
    EXPECT_EQ(one.exit_code, 0);
}

// Files that cannot be examined each give an error entry, and the scan goes
// on to the files after them.
TEST(Scan, FilesThatCannotBeExaminedGiveErrorEntries) {
    TempDir dir;
    std::string good = dir.file("tree/z_last.txt", "plain text\n");
    std::string fifo = dir.path() + "/tree/a_fifo";
    // The a_, b_, c_ and z_ prefixes fix the walk order: the fifo, a link to itself, a link to its
    // own folder, then the one text file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string loop = dir.path() + "/tree/b_loop";
    ASSERT_EQ(symlink("b_loop", loop.c_str()), 0);
    std::string up = dir.path() + "/tree/c_up";
    ASSERT_EQ(symlink(".", up.c_str()), 0);
    std::string deleted = dir.path() + "/deleted.avi";  // listed, then gone
    // The list holds the path that is never created, a blank line and the good file; the blank
    // line gives no entry, and the good file is listed again after the tree, so six entries are
    // expected.
    std::string list = dir.file("list.txt", deleted + "\n\n" + good + "\n");

    RunResult scan = run_program(REELKIT_SCAN, {"--json", "--follow-symlinks", "--files-from", list,
                                                 dir.path() + "/tree"});
    // The unreadable entries make the exit code 1, while the scan still reaches the files after
    // them.
    EXPECT_EQ(scan.exit_code, 1);
    std::vector<Json> e = json_lines(scan.output);
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0]["path"], fifo);
    EXPECT_EQ(e[0]["error"], "Can't open file \"" + fifo + "\": not a regular file.");
    EXPECT_EQ(e[1]["path"], loop);
    EXPECT_EQ(e[1]["error"], "Can't open file \"" + loop + "\": symbolic link loop.");
    EXPECT_EQ(e[2]["path"], up);
    EXPECT_EQ(e[2]["error"], "Can't open file \"" + up + "\": symbolic link loop.");
    EXPECT_EQ(e[3]["path"], good);
    EXPECT_EQ(e[3]["format"]["name"], "ASCII Text");
    EXPECT_EQ(e[4]["error"], "Can't open file \"" + deleted + "\".");
    EXPECT_EQ(e[5]["path"], good);

    // Without --follow-symlinks the links are passed over.
    RunResult plain = run_program(REELKIT_SCAN, {"--json", dir.path() + "/tree"});
    std::vector<Json> p = json_lines(plain.output);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]["path"], fifo);
    EXPECT_EQ(p[1]["path"], good);
}

// A file that exists but cannot be opened for reading: one without read
// permission, or, for root (who reads any file), a write-only kernel file.
TEST(Scan, UnreadableFile) {
    TempDir dir;
    std::string locked = dir.file("locked.avi", "RIFF");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // Root can read a file even with mode 0, so root uses a kernel file that cannot be opened for
    // reading; if the chosen file still opens, the test is skipped.
    if (geteuid() == 0) locked = "/sys/bus/platform/drivers_probe";
    int fd = open(locked.c_str(), O_RDONLY);
    if (fd >= 0) {
        close(fd);
        GTEST_SKIP() << "no file here that this user cannot read";
    }
    std::string good = dir.file("open.txt", "text\n");
    RunResult scan = run_program(REELKIT_SCAN, {"--json", locked, good});
    EXPECT_EQ(scan.exit_code, 1);
    std::vector<Json> e = json_lines(scan.output);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0]["error"], "Can't open file \"" + locked + "\".");
    EXPECT_EQ(e[1]["path"], good);
}

TEST(Scan, AwkwardNames) {
    TempDir dir;
    Bytes text = "some text\n";
    std::string spaced = dir.file("with space.txt", text);
    std::string newline = dir.file("new\nline.txt", text);
    // This file name contains two bytes that are not valid UTF-8.
    std::string invalid = dir.file("bad\xff\xfe.txt", text);
    RunResult json = run_program(REELKIT_SCAN, {"--json", dir.path()});
    EXPECT_EQ(json.exit_code, 0);
    std::vector<Json> e = json_lines(json.output);
    ASSERT_EQ(e.size(), 3u);
    // Byte order: "b" < "n" < "w".
    EXPECT_EQ(e[0]["path"], dir.path() + "/bad\xef\xbf\xbd\xef\xbf\xbd.txt");
    EXPECT_EQ(e[1]["path"], newline);
    EXPECT_EQ(e[2]["path"], spaced);
    for (const Json& entry : e) EXPECT_EQ(entry["format"]["name"], "ASCII Text");

    RunResult summary = run_program(REELKIT_SCAN, {dir.path()});
    EXPECT_EQ(summary.output, invalid + ": ASCII Text\n" + dir.path() + "/new\\012line.txt: ASCII Text\n" +
                                  spaced + ": ASCII Text\n");
}

// The stored JSON of the samples that the Windows suite compares
// reelkit-scan.exe's with (remade by tests/data/make_scan_json.sh) is this
// build's.
TEST(Scan, StoredSampleJsonIsThisBuilds) {
    // The directory is passed as a relative name and shows up in every path, so the whole output
    // must equal the stored file byte for byte.
    RunResult scan = run_program(REELKIT_SCAN, {"--json", "-j", "1", "samples"});
    EXPECT_EQ(scan.exit_code, 0);
    EXPECT_EQ(scan.output, read_file(test_data("scan/samples.jsonl")));
}

TEST(Scan, UsageHelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* output_starts;
    } cases[] = {
        {{}, 2, ""},
        {{"--bogus", "x"}, 2, ""},
        {{"-j", "0", "x"}, 2, ""},
        {{"-j"}, 2, ""},
        {{"--json", "--report", "x"}, 2, ""},
        {{"--help"}, 0, "Usage: reelkit-scan"},
        {{"--version"}, 0, "reelkit-scan (Reelkit) "},
    };
    for (const auto& c : cases) {
        RunResult r = run_program(REELKIT_SCAN, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << (c.args.empty() ? "" : c.args[0]);
        // rfind of an empty prefix at position 0 always gives 0, so the cases with an empty
        // expected start check only the exit code.
        EXPECT_EQ(r.output.rfind(c.output_starts, 0), 0u) << r.output;
    }
}

}  // namespace
