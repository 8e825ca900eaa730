// reelkit-ffprobe: takes ffprobe's command line for what file headers can
// answer (the streams, chapters and format of one local file) and prints
// ffprobe's output for it. Anything else is handed to the program that
// REELKIT_FFPROBE names, with the same arguments, or refused as ffprobe
// refuses an unknown option.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "front/driver.h"
#include "front/ffprobe_json.h"
#include "model/codec_db.h"
#include "model/ident_record.h"
#include "model/settings.h"
#include "model/tracks.h"
#include "platform/platform.h"

namespace {

// This is the whole text that -version prints, with status 0. main prints it before checking for
// an input, so -version needs no file.
const char kVersion[] =
    "ffprobe version 7.1-reelkit-1.02 (Reelkit 1.02: answers from file headers only, not FFmpeg)\n"
    "This program is Reelkit's reelkit-ffprobe; set REELKIT_FFPROBE to a real ffprobe for what\n"
    "it does not answer.\n";

// Holds everything main gathers from the command line before it opens anything. Options may come
// in any order, and a later -print_format or input replaces an earlier one.
struct Request {
    bool json = false;
    bool show_format = false, show_streams = false, show_chapters = false, show_error = false;
    std::string select;         // -select_streams
    std::string entries;        // -show_entries
    std::string input;
    bool version = false;
};

// The program REELKIT_FFPROBE names, run in place of this one with the same
// arguments. Returns only when there is none or it cannot be run.
void hand_over(char** argv) {
    // An unset or empty variable means there is nothing to hand over to, so the caller goes on to
    // refuse or fail by itself.
    const char* real = getenv("REELKIT_FFPROBE");
    if (!real || !real[0]) return;
    // The program runs with its own path as argv[0] and the other arguments unchanged, and execv
    // keeps this process's environment.
    argv[0] = const_cast<char*>(real);
    execv(real, argv);
    // execv returns only on failure, with errno set. Exiting here keeps the caller from printing
    // its own refusal after a failed hand-over.
    fprintf(stderr, "reelkit-ffprobe: cannot run %s: %s\n", real, strerror(errno));
    exit(1);
}

// The other program gets the whole command line first. Only when there is none is the option
// refused, with status 1.
int unknown_option(char** argv, const char* option) {
    hand_over(argv);
    fprintf(stderr, "Unrecognized option '%s'.\nError splitting the argument list: Option not found\n", option);
    return 1;
}

// Options that only tune how a real ffprobe reads media: taken and ignored,
// since the headers are read the same way whatever they say.
const char* const kIgnoredWithValue[] = {"-analyzeduration", "-probesize", "-threads", "-fpsprobesize",
                                         "-formatprobesize"};

// Exact-text linear search, where n is the element count of list.
bool in(const char* const* list, size_t n, const char* text) {
    for (size_t i = 0; i < n; ++i)
        if (strcmp(list[i], text) == 0) return true;
    return false;
}

// Whether a stream object matches -select_streams: a type letter (v, V, a,
// s, d, t), a stream index, or a type with ":n" (the n-th of that type).
bool selected(const std::string& specifier, const Json& stream, int nth_of_type) {
    // Without -select_streams, every stream is kept.
    if (specifier.empty()) return true;
    std::string type = specifier, number;
    size_t colon = specifier.find(':');
    if (colon != std::string::npos) {
        type = specifier.substr(0, colon);
        number = specifier.substr(colon + 1);
    }
    // An all-digit specifier such as "2" is compared with the stream's "index". A stream without
    // one reads as -1, and anything after a colon is ignored in this case.
    if (!type.empty() && type.find_first_not_of("0123456789") == std::string::npos)
        return stream.value("index", -1) == atoi(type.c_str());
    std::string codec_type = stream.value("codec_type", "");
    const char* want = type == "v" || type == "V" ? "video" : type == "a" ? "audio" : type == "s" ? "subtitle"
                       : type == "d" ? "data" : type == "t" ? "attachment" : "";
    if (codec_type != want) return false;
    // V differs from v only by leaving out streams whose disposition marks an attached picture.
    if (type == "V" && stream.contains("disposition") && stream["disposition"].value("attached_pic", 0) == 1)
        return false;
    // main passes 0 for the first stream of each type, so "a:1" matches only the second audio
    // stream.
    return number.empty() || atoi(number.c_str()) == nth_of_type;
}

// Splits at every separator and keeps empty parts: "a,,b" gives a, an empty part, then b, and an
// empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// -show_entries "stream=codec_name,width:stream_tags=language:format=duration":
// the keys kept per section (an empty set keeps every key), and the
// sections named.
struct Entries {
    // Whether -show_entries was given at all. Without it, filter_object returns every object
    // whole.
    bool any = false;
    std::set<std::string> sections;
    // Indexed by section_slot: 0 stream, 1 chapter, 2 format. A "*" in keys keeps the whole
    // object.
    std::set<std::string> keys[3];  // stream, chapter, format
    std::set<std::string> tags[3];
    // all_tags keeps the whole tags object; otherwise only the tag names listed in tags are kept.
    bool all_tags[3] = {false, false, false};
    // One flag serves all three slots. It is set by stream_disposition or by a "disposition" key
    // in any section.
    bool disposition = false;
};

// Any name other than stream or chapter lands in the format slot.
int section_slot(const std::string& name) { return name == "stream" ? 0 : name == "chapter" ? 1 : 2; }

Entries parse_entries(const std::string& specifier) {
    Entries e;
    if (specifier.empty()) return e;
    e.any = true;
    // Sections are separated by colons, and keys within a section by commas.
    for (const std::string& part : split(specifier, ':')) {
        size_t eq = part.find('=');
        std::string section = part.substr(0, eq);
        std::vector<std::string> keys;
        if (eq != std::string::npos) keys = split(part.substr(eq + 1), ',');
        if (section == "streams") section = "stream";
        if (section == "chapters") section = "chapter";
        if (section == "stream_tags" || section == "format_tags" || section == "chapter_tags") {
            // For "stream_tags", the owner is the text before the first underscore, "stream".
            // Naming a tags section also shows its owner section.
            std::string owner = section.substr(0, section.find('_'));
            int slot = section_slot(owner);
            e.sections.insert(owner);
            // "stream_tags" alone keeps every tag but no plain keys, because keys[slot] stays
            // empty.
            if (keys.empty()) e.all_tags[slot] = true;
            for (const std::string& k : keys) e.tags[slot].insert(k);
            continue;
        }
        if (section == "stream_disposition") {
            e.sections.insert("stream");
            e.disposition = true;
            continue;
        }
        // Unknown section names are skipped rather than refused.
        if (section != "stream" && section != "chapter" && section != "format") continue;
        e.sections.insert(section);
        int slot = section_slot(section);
        for (const std::string& k : keys) {
            if (k == "tags") e.all_tags[slot] = true;
            else if (k == "disposition") e.disposition = true;
            else if (!k.empty()) e.keys[slot].insert(k);
        }
        // A section with no "=" keeps all of its keys. "format=" instead gives one empty key,
        // which the loop skips, so nothing is kept and an empty format object results.
        if (keys.empty()) e.keys[slot].insert("*");
    }
    return e;
}

// Example: with "stream=codec_name,width:stream_tags=language", a stream {codec_name, width,
// height, tags{language, title}} becomes {codec_name, width, tags{language}}. A tags object left
// with no wanted tag is dropped.
Json filter_object(const Json& object, const Entries& e, int slot) {
    if (!e.any || e.keys[slot].count("*")) return object;
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        if (key == "tags") {
            if (e.all_tags[slot]) {
                out[key] = *it;
            } else if (!e.tags[slot].empty()) {
                Json tags = Json::object();
                for (auto t = it->begin(); t != it->end(); ++t)
                    if (e.tags[slot].count(t.key())) tags[t.key()] = *t;
                if (!tags.empty()) out[key] = tags;
            }
        } else if (key == "disposition") {
            if (e.disposition) out[key] = *it;
        } else if (e.keys[slot].count(key)) {
            out[key] = *it;
        }
    }
    return out;
}

// The message always goes to stderr, and the result is always 1. With -show_error, stdout gets the
// error object in the chosen form. Otherwise JSON output gets an empty object so that stdout still
// parses, and default output gets nothing.
int fail(const Request& q, int code, const std::string& text, const std::string& input) {
    fprintf(stderr, "%s: %s\n", input.c_str(), text.c_str());
    if (q.show_error) {
        Json doc = ffprobe_error_json(code, text);
        std::string out = q.json ? doc.dump(4) + "\n" : ffprobe_default_text(doc);
        fputs(out.c_str(), stdout);
    } else if (q.json) {
        fputs("{\n\n}\n", stdout);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Request q;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Takes the next argument as this option's value and moves i past it. At the end of the
        // list it exits with status 1, naming the option without its dash.
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "Missing argument for option '%s'.\n", option + 1);
                exit(1);
            }
            return argv[++i];
        };
        // The level is read and dropped.
        if (strcmp(a, "-v") == 0 || strcmp(a, "-loglevel") == 0) {
            value(a);
        } else if (strcmp(a, "-hide_banner") == 0) {
        } else if (strcmp(a, "-print_format") == 0 || strcmp(a, "-of") == 0) {
            std::string format = value(a);
            // Writer options after "=", as in json=compact=1, are dropped, and only the writer
            // name is checked.
            std::string name = format.substr(0, format.find('='));
            if (name == "json") q.json = true;
            else if (name == "default") q.json = false;
            else return unknown_option(argv, a);
        } else if (strcmp(a, "-show_format") == 0) {
            q.show_format = true;
        } else if (strcmp(a, "-show_streams") == 0) {
            q.show_streams = true;
        } else if (strcmp(a, "-show_chapters") == 0) {
            q.show_chapters = true;
        } else if (strcmp(a, "-show_error") == 0) {
            q.show_error = true;
        } else if (strcmp(a, "-select_streams") == 0) {
            q.select = value(a);
        } else if (strcmp(a, "-show_entries") == 0) {
            q.entries = value(a);
        } else if (strcmp(a, "-version") == 0) {
            q.version = true;
        } else if (in(kIgnoredWithValue, sizeof kIgnoredWithValue / sizeof *kIgnoredWithValue, a)) {
            value(a);
        } else if (strcmp(a, "-i") == 0) {
            q.input = value(a);
        } else if (a[0] == '-' && a[1] != '\0') {
            return unknown_option(argv, a);
        } else {
            q.input = a;
        }
    }
    if (q.version) {
        fputs(kVersion, stdout);
        return 0;
    }
    std::string path = q.input;
    // The "file:" prefix is stripped only for opening. Messages and the output name keep the input
    // as it was given.
    if (path.compare(0, 5, "file:") == 0) path = path.substr(5);
    if (q.input.empty()) {
        fputs("You have to specify one input file.\n", stderr);
        return 1;
    }
    // URLs and other protocols are a real ffprobe's business.
    if (path.find("://") != std::string::npos) {
        // hand_over returns only when there is no other program, and then the URL fails here.
        hand_over(argv);
        return fail(q, -1330794744, "Protocol not found", q.input);
    }

    program_path = own_executable_path();
    // One file per run: the database's blocks are read once between its
    // lookups.
    share_codec_database_reads();
    FILE* file = open_file_by_name(path.c_str());
    if (!file) {
        // errno is saved before fail can change it, and it goes out negated as the error code.
        int err = errno;
        return fail(q, -err, strerror(err), q.input);
    }
    // Opening can succeed on a directory, so it is checked here and reported with EISDIR's
    // message.
    if (is_directory(file)) {
        fclose(file);
        return fail(q, -EISDIR, strerror(EISDIR), q.input);
    }
    // The length is read while the file is still open, and it goes into the format object.
    int64_t size = file_length(file);
    IdentResult record = {};
    IdentifyOutcome outcome = identify_file(file, &record, default_chain_settings());
    fclose(file);
    // A file that is identified but is not media to ffprobe_is_media gets the same invalid-data
    // error as an unrecognised file. The record is cleared on both paths.
    if (outcome != kRecognised || !ffprobe_is_media(record)) {
        clear_ident_result(&record);
        return fail(q, kFfprobeInvalidData, "Invalid data found when processing input", q.input);
    }
    Json full = ffprobe_json(q.input, size, record);
    clear_ident_result(&record);

    Entries entries = parse_entries(q.entries);
    // A section appears when its -show_ option is given or when -show_entries names it. With
    // neither, the output holds no sections.
    bool streams = q.show_streams || entries.sections.count("stream");
    bool chapters = q.show_chapters || entries.sections.count("chapter");
    bool format = q.show_format || entries.sections.count("format");
    Json doc = Json::object();
    if (streams) {
        Json list = Json::array();
        // The per-type counters use slots for video, audio and subtitle, plus one slot shared by
        // all other types. They advance for every stream before selection, so "a:1" means the
        // file's second audio stream, not the second one selected.
        int counts[8] = {0};
        for (const Json& s : full["streams"]) {
            std::string type = s.value("codec_type", "");
            int slot = type == "video" ? 0 : type == "audio" ? 1 : type == "subtitle" ? 2 : 3;
            if (selected(q.select, s, counts[slot]++))
                list.push_back(filter_object(q.json ? s : ffprobe_with_absent(s, "stream"), entries, 0));
        }
        doc["streams"] = list;
    }
    if (chapters) {
        Json list = Json::array();
        for (const Json& c : full["chapters"])
            list.push_back(filter_object(q.json ? c : ffprobe_with_absent(c, "chapter"), entries, 1));
        doc["chapters"] = list;
    }
    if (format) doc["format"] = filter_object(q.json ? full["format"] : ffprobe_with_absent(full["format"], "format"), entries, 2);
    // The output is indented by four spaces. Invalid UTF-8 becomes U+FFFD instead of making the
    // dump throw.
    std::string out = q.json ? doc.dump(4, ' ', false, Json::error_handler_t::replace) + "\n"
                             : ffprobe_default_text(doc);
    fputs(out.c_str(), stdout);
    return 0;
}
