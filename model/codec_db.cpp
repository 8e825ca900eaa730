// The codec database "reelkit.cdb": a text file of entries, each a key line
// naming a section and a codec id, followed by indented detail lines.
//
// Key lines come in two forms, tried in this order on every line:
//   numeric   "msaud: 0x0055"  section key (1-5 letters), ":", blanks, "0x"
//                              (lower-case x), hexadecimal digits; the rest
//                              of the line is ignored
//   text      "msvid: DIVX"    section key, ":", blanks, then the next one to
//                              four characters up to the end of the line,
//                              compared with the id's FourCC text; a key
//                              text starting with "*" matches every id
// Section keys and key texts compare with letter case ignored. Detail lines
// start with a blank or a tab and split into a word, a value and, after a
// ";", an extra part:
//   N: or Name:       value is the name, extra the short name
//   A: or Author:     value is the maker
//   W: or WebSite:    value is the web site
//   other word ending in ":"   ignored
//   anything else     the whole line, as read, is appended to the notes
// The first matching entry wins. A database loaded once finds it through an
// index of its key lines; otherwise a lookup maps the file (or reads it) only
// as far as the end of the entry it finds, and scans the lines in place.
#include "model/codec_db.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "model/settings.h"
#include "platform/platform.h"

static const char kDatabaseName[] = "reelkit.cdb";

// A text-mode stream ends at this byte even when more bytes follow it.
static const char kTextEndOfFile = 0x1A;

// The file is read in blocks of this size, and no more of it than the
// second size is kept: a database is a few hundred kilobytes.
static const size_t kReadBlock = 65536;
static const uint64_t kMaxDatabaseBytes = uint64_t(64) << 20;

// Lines are read in pieces of at most these sizes (terminator included);
// each piece is taken as a line of its own.
static const int kKeyLineSize = 128;
static const int kDetailLineSize = 256;

// Key line parts.
static const int kSectionKeyMax = 5;
static const int kKeyTextMax = 4;

// Detail line parts.
static const int kWordMax = 15;
static const int kValueMax = 255;
static const int kExtraMax = 31;

// Widths of the FormatInfo texts.
static const int kNameMax = 64;
static const int kShortNameMax = 16;
static const int kAuthorMax = 64;
static const int kWebSiteMax = 255;
static const size_t kNotesSize = sizeof(FormatInfo::notes);

// Blanks as a formatted scan skips them.
static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

static int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

static bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    }
    return *a == *b;
}

static const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// The section key at the very start of a key line and the ":" after it.
// Returns the position after the ":", or null when the line has no such
// start (a sixth letter stands where the ":" must be).
static const char* read_section_key(const char* line, char key[kSectionKeyMax + 1]) {
    int n = 0;
    while (n < kSectionKeyMax && is_letter(line[n])) {
        key[n] = line[n];
        ++n;
    }
    key[n] = '\0';
    if (n == 0 || line[n] != ':') return nullptr;
    return line + n + 1;
}

static bool numeric_key_matches(const char* line, const char* section, uint32_t id) {
    char key[kSectionKeyMax + 1];
    const char* p = read_section_key(line, key);
    if (!p) return false;
    p = skip_blanks(p);
    if (p[0] != '0' || p[1] != 'x') return false;
    p += 2;
    if (hex_digit_value(*p) < 0) return false;
    // A number beyond 32 bits names no codec id; leading zeros are fine.
    uint64_t value = 0;
    bool too_big = false;
    for (; hex_digit_value(*p) >= 0; ++p) {
        if (value > 0x0FFFFFFFu) too_big = true;
        value = (value << 4 | uint64_t(hex_digit_value(*p))) & 0xFFFFFFFFu;
    }
    return equal_ignoring_case(key, section) && !too_big && value == id;
}

static bool text_key_matches(const char* line, const char* section, const char* id_text) {
    char key[kSectionKeyMax + 1];
    const char* p = read_section_key(line, key);
    if (!p) return false;
    p = skip_blanks(p);
    char text[kKeyTextMax + 1];
    int n = 0;
    while (n < kKeyTextMax && p[n] != '\0' && p[n] != '\n') {
        text[n] = p[n];
        ++n;
    }
    text[n] = '\0';
    if (n == 0) return false;
    return equal_ignoring_case(key, section) && (text[0] == '*' || equal_ignoring_case(text, id_text));
}

char* path_beside_program(const char* file_name) {
    const char* program = program_path ? program_path : "";
    size_t dir_length = 0;
    for (size_t i = 0; program[i]; ++i) {
        if (program[i] == '/' || program[i] == '\\') dir_length = i + 1;
    }
    size_t name_length = strlen(file_name);
    char* path = static_cast<char*>(malloc(dir_length + name_length + 1));
    if (!path) return nullptr;
    memcpy(path, program, dir_length);
    memcpy(path + dir_length, file_name, name_length + 1);
    return path;
}

// The three parts of a detail line; each is empty when it is not found.
struct DetailParts {
    char word[kWordMax + 1];
    char value[kValueMax + 1];
    char extra[kExtraMax + 1];
};

// Copies up to max characters from p that are not in stop (nor the end of
// the text) into out and returns the position after them.
static const char* take_until(const char* p, const char* stop, char* out, int max) {
    int n = 0;
    while (n < max && *p && !strchr(stop, *p)) out[n++] = *p++;
    out[n] = '\0';
    return p;
}

// word: after blanks, up to 15 non-blank characters (a longer run goes on
// into the value); value: after blanks, up to 255 characters before ";" or
// the line end; extra: only after a ";", after blanks, up to 31 characters
// before the next ";" or the line end.
static void split_detail_line(const char* line, DetailParts* parts) {
    parts->word[0] = parts->value[0] = parts->extra[0] = '\0';
    const char* p = skip_blanks(line);
    int n = 0;
    while (n < kWordMax && *p && !is_blank(*p)) parts->word[n++] = *p++;
    parts->word[n] = '\0';
    if (n == 0) return;
    p = take_until(skip_blanks(p), ";\n", parts->value, kValueMax);
    if (*p != ';') return;
    take_until(skip_blanks(p + 1), ";\n", parts->extra, kExtraMax);
}

static void apply_detail_line(const char* line, FormatInfo* dest) {
    DetailParts parts;
    split_detail_line(line, &parts);
    const char* word = parts.word;
    if (equal_ignoring_case(word, "N:") || equal_ignoring_case(word, "Name:")) {
        copy_text(dest->name, parts.value, kNameMax);
        copy_text(dest->short_name, parts.extra, kShortNameMax);
    } else if (equal_ignoring_case(word, "A:") || equal_ignoring_case(word, "Author:")) {
        copy_text(dest->author, parts.value, kAuthorMax);
    } else if (equal_ignoring_case(word, "W:") || equal_ignoring_case(word, "WebSite:")) {
        copy_text(dest->web_site, parts.value, kWebSiteMax);
    } else if (word[0] && word[strlen(word) - 1] == ':') {
        // A label this program does not know: passed over.
    } else {
        // A notes line goes in whole or not at all; a later shorter line
        // may still fit.
        size_t length = strlen(line);
        size_t present = strlen(dest->notes);
        if (length < kNotesSize - present) memcpy(dest->notes + present, line, length + 1);
    }
}

void read_detail_block(FILE* db, FormatInfo* dest) {
    memset(dest, 0, sizeof *dest);
    char line[kDetailLineSize];
    // The block is the run of lines that start with a blank or a tab.
    while (read_text_line(db, line, kDetailLineSize)) {
        if (line[0] != ' ' && line[0] != '\t') break;
        apply_detail_line(line, dest);
    }
}

bool lookup_codec_in_stream(FILE* db, const char* section, uint32_t id, FormatInfo* dest) {
    char id_text[5];
    fourcc_text(id, id_text);
    char line[kKeyLineSize];
    while (read_text_line(db, line, kKeyLineSize)) {
        if (numeric_key_matches(line, section, id) || text_key_matches(line, section, id_text)) {
            read_detail_block(db, dest);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The same lookup over the database text held in memory. The text is as a
// text-mode stream delivers it (carriage returns dropped, nothing from the
// first 0x1A byte on), and lines are cut into the same pieces as
// read_text_line cuts them, so every lookup finds exactly what the
// line-by-line reading above finds.

// A stretch of the text in memory: size bytes at data.
struct TextView {
    const char* data;
    size_t size;
};

// Turns the raw bytes of the file into the text a text-mode stream delivers.
static void to_stream_text(std::string* bytes) {
    const void* end_mark = memchr(bytes->data(), kTextEndOfFile, bytes->size());
    if (end_mark) bytes->resize(size_t(static_cast<const char*>(end_mark) - bytes->data()));
    char* data = &(*bytes)[0];
    char* cr = static_cast<char*>(memchr(data, '\r', bytes->size()));
    if (!cr) return;
    char* out = cr;
    for (const char* in = cr; in < data + bytes->size(); ++in) {
        if (*in != '\r') *out++ = *in;
    }
    bytes->resize(size_t(out - data));
}

// The next piece of the text from *position on, as read_text_line with a
// buffer of size bytes gives it: up to and including the line feed, at most
// size - 1 characters. Copies it into buf, terminated, and moves *position
// past it; false at the end of the text.
static bool next_piece(TextView text, size_t* position, char* buf, size_t size) {
    size_t left = text.size - *position;
    if (left == 0) return false;
    size_t most = left < size - 1 ? left : size - 1;
    const char* from = text.data + *position;
    const void* line_feed = memchr(from, '\n', most);
    size_t count = line_feed ? size_t(static_cast<const char*>(line_feed) - from) + 1 : most;
    memcpy(buf, from, count);
    buf[count] = '\0';
    *position += count;
    return true;
}

// The piece of the key scan that starts at position: its length, up to and
// including the line feed, at most kKeyLineSize - 1 characters.
static size_t key_piece_length(TextView text, size_t position) {
    size_t left = text.size - position;
    size_t most = left < size_t(kKeyLineSize - 1) ? left : size_t(kKeyLineSize - 1);
    const char* from = text.data + position;
    const void* line_feed = memchr(from, '\n', most);
    return line_feed ? size_t(static_cast<const char*>(line_feed) - from) + 1 : most;
}

// Reads the detail block that starts at position into dest, which it clears
// first.
static void read_detail_pieces(TextView text, size_t position, FormatInfo* dest) {
    memset(dest, 0, sizeof *dest);
    char detail[kDetailLineSize];
    while (next_piece(text, &position, detail, kDetailLineSize)) {
        if (detail[0] != ' ' && detail[0] != '\t') break;
        apply_detail_line(detail, dest);
    }
}

// A key line reduced to numbers, so that finding an entry compares numbers
// only. A section key's letters, upper-cased, are the digits 1 to 26 of one
// number in base 32: a different number for every section key of one to
// five letters, and never 0. A key text's bytes, upper-cased, first in the
// lowest byte, make another: a different number for every key text of one
// to four bytes (none of them NUL), and never 0.
static const int kLetterBits = 5;

enum class TextForm : uint8_t { kNone, kText, kWildcard };

struct KeyCodes {
    uint32_t section;
    bool numeric;      // the numeric form was found, and fits 32 bits
    uint32_t value;
    TextForm text_form;
    uint32_t text;     // the text form's key text
};

// The number of a section name; 0, which no key line has, when the name
// cannot be a section key (empty, over five letters, or not letters only).
static uint32_t section_code(const char* section) {
    uint32_t code = 0;
    for (int n = 0; section[n]; ++n) {
        if (n == kSectionKeyMax || !is_letter(section[n])) return 0;
        code = code << kLetterBits | uint32_t(ascii_upper(section[n]) - 'A' + 1);
    }
    return code;
}

// The number of the section key that starts the piece at from, when the
// piece may be a key line: one to five letters and a ":", as
// read_section_key reads them. 0 otherwise: anything else can be passed
// over without a closer look.
static uint32_t key_piece_section(const char* from, size_t left) {
    uint32_t code = 0;
    for (size_t n = 0; n < left && n <= size_t(kSectionKeyMax); ++n) {
        if (from[n] == ':') return code;
        if (!is_letter(from[n])) return 0;
        code = code << kLetterBits | uint32_t(ascii_upper(from[n]) - 'A' + 1);
    }
    return 0;
}

static uint32_t upper_byte(char c) { return uint32_t(uint8_t(ascii_upper(c))); }

// Takes a key line apart as numeric_key_matches and text_key_matches read it.
static bool read_key_codes(const char* line, KeyCodes* key) {
    char section[kSectionKeyMax + 1];
    const char* p = read_section_key(line, section);
    if (!p) return false;
    key->section = section_code(section);
    p = skip_blanks(p);
    key->numeric = false;
    key->value = 0;
    if (p[0] == '0' && p[1] == 'x' && hex_digit_value(p[2]) >= 0) {
        uint64_t value = 0;
        bool too_big = false;
        for (const char* d = p + 2; hex_digit_value(*d) >= 0; ++d) {
            if (value > 0x0FFFFFFFu) too_big = true;
            value = (value << 4 | uint64_t(hex_digit_value(*d))) & 0xFFFFFFFFu;
        }
        key->numeric = !too_big;
        key->value = uint32_t(value);
    }
    int n = 0;
    key->text = 0;
    while (n < kKeyTextMax && p[n] != '\0' && p[n] != '\n') {
        key->text |= upper_byte(p[n]) << (8 * n);
        ++n;
    }
    key->text_form = n == 0 ? TextForm::kNone : p[0] == '*' ? TextForm::kWildcard : TextForm::kText;
    return true;
}

// What a lookup looks for, as numbers.
struct WantedKey {
    uint32_t section;  // 0: no key line matches
    uint32_t id;
    uint32_t text;     // the id's FourCC text, upper-cased; 0 when it is empty
};

static WantedKey wanted_key(const char* section, uint32_t id) {
    char id_text[5];
    fourcc_text(id, id_text);
    uint32_t text = 0;
    for (int n = 0; n < kKeyTextMax && id_text[n]; ++n) text |= upper_byte(id_text[n]) << (8 * n);
    return {section_code(section), id, text};
}

// True where numeric_key_matches or text_key_matches is.
static bool key_matches(const KeyCodes& key, const WantedKey& wanted) {
    if (key.section != wanted.section) return false;
    return (key.numeric && key.value == wanted.id) || key.text_form == TextForm::kWildcard ||
           (key.text_form == TextForm::kText && key.text == wanted.text);
}

// ---------------------------------------------------------------------------
// The text that a lookup reads from the file, or that every lookup of the
// process shares, grown only as far as the lookups reach. A lookup stops at
// the end of its entry's detail block. Before each piece is cut, the text
// holds at least a whole piece beyond the position (or all there is), so
// every piece is cut as from the whole text.
//
// The file is mapped where the system allows. While its bytes hold no
// carriage return and no 0x1A, as a database normally does, they are the
// text as they stand: pieces are cut from the mapping and nothing is copied,
// and only the pages the lookups reach are touched. From the first such byte
// on, or when the file cannot be mapped, the text is a copy, turned into
// stream text block by block as the bytes come in (from the mapping or from
// the stream): carriage returns dropped, nothing from the first 0x1A byte
// on, no more than kMaxDatabaseBytes of the file used. Both give a prefix of
// what read_database_file makes of the whole file.

// Blocks of the file turned into the copy at a time.
static const size_t kLookupBlock = 16384;

// Bytes of the mapping checked for carriage returns and 0x1A at a time: a
// page, so that the check touches no page the lookup does not reach.
static const size_t kCheckStep = 4096;

// More than any piece, key or detail, looks ahead.
static const size_t kLookAhead = size_t(kDetailLineSize);

// A stretch of the key scan in which every piece that may be a key line
// names the same section: from the first such piece to the end of the last.
// A database keeps each section's entries together, so it has a few; one
// that does not gets no more than kMaxSectionRuns, the last of them mixed.
struct SectionRun {
    uint32_t section;  // kMixedRun: any section
    size_t start;
    size_t end;
};

static const uint32_t kMixedRun = 0;
static const size_t kMaxSectionRuns = 1024;

struct DatabaseText {
    MappedFile map;
    bool mapped = false;
    size_t clean = 0;       // bytes at the mapping's start checked: no CR, no 0x1A
    FILE* file = nullptr;   // the stream read when the file is not mapped
    bool copied = false;    // the text is the copy below, not the mapping
    std::string copy;       // as a text-mode stream delivers it
    uint64_t raw_used = 0;  // bytes of the file turned into the copy
    bool at_end = false;    // the copy is whole
    // The key scan so far, shared by the lookups: it has cut the pieces
    // before scanned, and the runs hold every one that may be a key line.
    std::vector<SectionRun> runs;
    size_t scanned = 0;
};

// False when the file cannot be opened. With map, the file is mapped where
// the system allows.
static bool open_database_text(const char* path, bool map, DatabaseText* t) {
    t->clean = 0;
    t->copied = false;
    t->copy.clear();
    t->raw_used = 0;
    t->at_end = false;
    t->runs.clear();
    t->scanned = 0;
    t->mapped = map && map_file(path, kMaxDatabaseBytes, &t->map);
    if (t->mapped) return true;
    t->file = open_file_by_name(path);
    if (!t->file) return false;
    // The blocks go straight into the copy, not through the stream's buffer.
    setvbuf(t->file, nullptr, _IONBF, 0);
    return true;
}

static void close_database_text(DatabaseText* t) {
    if (t->mapped) unmap_file(&t->map);
    if (t->file) fclose(t->file);
    t->mapped = false;
    t->file = nullptr;
}

// Adds blocks to the copy until it holds end bytes or is whole.
static void fill_copy_to(DatabaseText* t, size_t end) {
    char block[kLookupBlock];
    while (!t->at_end && t->copy.size() < end) {
        const char* bytes = block;
        size_t got = 0;
        if (t->mapped) {
            // The mapping holds no more than kMaxDatabaseBytes.
            size_t left = t->map.size - size_t(t->raw_used);
            got = left < kLookupBlock ? left : kLookupBlock;
            bytes = t->map.data + t->raw_used;
            t->raw_used += got;
            if (t->raw_used == t->map.size) t->at_end = true;
        } else {
            uint64_t room = kMaxDatabaseBytes - t->raw_used;
            size_t want = room < kLookupBlock ? size_t(room) : kLookupBlock;
            got = want ? fread(block, 1, want, t->file) : 0;
            t->raw_used += got;
            if (got < want || want == 0 || t->raw_used >= kMaxDatabaseBytes) t->at_end = true;
        }
        if (got == 0) continue;
        const void* end_mark = memchr(bytes, kTextEndOfFile, got);
        if (end_mark) {
            got = size_t(static_cast<const char*>(end_mark) - bytes);
            t->at_end = true;
        }
        const char* from = bytes;
        const char* stop = bytes + got;
        while (from < stop) {
            const void* cr = memchr(from, '\r', size_t(stop - from));
            const char* piece_end = cr ? static_cast<const char*>(cr) : stop;
            t->copy.append(from, size_t(piece_end - from));
            from = cr ? piece_end + 1 : stop;
        }
    }
}

// The text, holding at least end bytes or all there is.
static TextView reach(DatabaseText* t, size_t end) {
    if (t->mapped && !t->copied) {
        if (t->clean < end && t->clean < t->map.size) {
            size_t upto = (end + kCheckStep - 1) / kCheckStep * kCheckStep;
            if (upto > t->map.size) upto = t->map.size;
            const char* from = t->map.data + t->clean;
            const char* cr = static_cast<const char*>(memchr(from, '\r', upto - t->clean));
            const char* end_mark = static_cast<const char*>(memchr(from, kTextEndOfFile, upto - t->clean));
            if (!cr && !end_mark) {
                t->clean = upto;
            } else {
                // The bytes before the first of them are text as they
                // stand; the copy takes over from there.
                const char* first = !cr ? end_mark : !end_mark ? cr : cr < end_mark ? cr : end_mark;
                t->clean = size_t(first - t->map.data);
                t->copy.assign(t->map.data, t->clean);
                t->raw_used = t->clean;
                t->copied = true;
            }
        }
        if (!t->copied) return {t->map.data, t->clean};
    }
    fill_copy_to(t, end);
    return {t->copy.data(), t->copy.size()};
}

// True when the piece at start is a key line that matches; *next is then
// the position after it.
static bool piece_matches(TextView text, size_t start, const WantedKey& wanted, size_t* next) {
    char line[kKeyLineSize];
    *next = start;
    next_piece(text, next, line, kKeyLineSize);
    KeyCodes key;
    return read_key_codes(line, &key) && key_matches(key, wanted);
}

// The section number of the piece of the key scan at *position (0 when it
// cannot be a key line), and *position moved past it.
static uint32_t next_key_piece(TextView text, size_t* position) {
    uint32_t section = key_piece_section(text.data + *position, text.size - *position);
    *position += key_piece_length(text, *position);
    return section;
}

// The first entry that matches: among the key lines of the wanted section
// that earlier lookups met, then on from where they stopped. Only the lines
// of the wanted section are taken apart.
static void find_in_text(DatabaseText* t, const char* section, uint32_t id, FormatInfo* dest) {
    WantedKey wanted = wanted_key(section, id);
    if (wanted.section == 0) return;
    size_t position = 0;
    bool found = false;
    // The text already holds every piece met, with its look-ahead, so the
    // pieces are cut again exactly as they were.
    TextView text = reach(t, 0);
    for (const SectionRun& run : t->runs) {
        if (run.section != wanted.section && run.section != kMixedRun) continue;
        for (size_t at = run.start; at < run.end && !found;) {
            size_t start = at;
            if (next_key_piece(text, &at) == wanted.section) found = piece_matches(text, start, wanted, &position);
        }
        if (found) break;
    }
    while (!found) {
        size_t start = t->scanned;
        // The text is grown only when it holds less than a look-ahead more.
        if (start + kLookAhead > text.size) text = reach(t, start + kLookAhead);
        if (start >= text.size) return;
        uint32_t piece_section = next_key_piece(text, &t->scanned);
        if (piece_section == 0) continue;
        std::vector<SectionRun>& runs = t->runs;
        if (runs.empty() || (runs.back().section != piece_section && runs.back().section != kMixedRun)) {
            if (runs.size() < kMaxSectionRuns)
                runs.push_back({piece_section, start, 0});
            else
                runs.back().section = kMixedRun;
        }
        runs.back().end = t->scanned;
        found = piece_section == wanted.section && piece_matches(text, start, wanted, &position);
    }
    memset(dest, 0, sizeof *dest);
    char detail[kDetailLineSize];
    for (;;) {
        if (!next_piece(reach(t, position + kLookAhead), &position, detail, kDetailLineSize)) return;
        if (detail[0] != ' ' && detail[0] != '\t') return;
        apply_detail_line(detail, dest);
    }
}

// ---------------------------------------------------------------------------
// The database loaded whole, for a run or a library handle that looks many
// codecs up. It is a copy, not a mapping: a handle may live as long as the
// program that holds it, and a copy stays whole whatever happens to the file
// meanwhile.

// Reads the whole file in large blocks. False when it cannot be opened.
static bool read_database_file(const char* path, std::string* bytes) {
    FILE* db = open_file_by_name(path);
    if (!db) return false;
    // Straight into the text: first as much as the file's length and a byte
    // more (so that one short read shows the end), then block by block while
    // the file goes on. A read error is taken as the end of the file, as by
    // the line reader.
    int64_t length = file_length(db);
    size_t want = length >= 0 && uint64_t(length) < kMaxDatabaseBytes ? size_t(length) + 1 : kReadBlock;
    size_t have = 0;
    for (;;) {
        bytes->resize(have + want);
        size_t got = fread(&(*bytes)[have], 1, want, db);
        have += got;
        if (got < want || have >= kMaxDatabaseBytes) break;
        want = kReadBlock;
    }
    bytes->resize(have);
    fclose(db);
    to_stream_text(bytes);
    return true;
}

// The index of the loaded database: for every form of every key line met by
// the scan for keys, a number naming its section, its form and its value,
// and where the line's detail block starts. Sorted by number, with only the
// first line in the file kept for each, so that a lookup finds the first
// line of each form that matches by a binary search, and the first entry
// that matches at all is the earliest of the three forms' lines.
enum KeyForm : uint64_t { kNumericForm = 0, kTextForm = 1, kWildcardForm = 2 };

static uint64_t index_key(uint32_t section, KeyForm form, uint32_t value) {
    return uint64_t(section) << 34 | uint64_t(form) << 32 | value;
}

struct IndexEntry {
    uint64_t key;
    size_t next;  // where the detail block starts
};

struct LoadedDatabase {
    bool present;                    // the file could be opened
    std::string text;                // as a text-mode stream delivers it
    std::vector<IndexEntry> index;
    uint64_t serial;                 // differs for every database loaded in the process
};

static std::atomic<uint64_t> loaded_serials{0};

// Calls take(line, next) for every piece of the key scan that may be a key
// line, in order, with next the position after it.
template <typename Take>
static void for_each_key_piece(TextView text, Take take) {
    char line[kKeyLineSize];
    size_t position = 0;
    while (position < text.size) {
        if (key_piece_section(text.data + position, text.size - position) == 0) {
            position += key_piece_length(text, position);
            continue;
        }
        next_piece(text, &position, line, kKeyLineSize);
        take(line, position);
    }
}

// Room made for the index ahead: an entry per this many bytes of text, more
// than a database of described entries needs (the shipped one has one per
// hundred), so that the index is not copied while it grows.
static const size_t kTextPerIndexEntry = 64;

static void build_index(LoadedDatabase* db) {
    db->index.reserve(db->text.size() / kTextPerIndexEntry);
    for_each_key_piece({db->text.data(), db->text.size()}, [db](const char* line, size_t next) {
        KeyCodes key;
        if (!read_key_codes(line, &key)) return;
        if (key.numeric) db->index.push_back({index_key(key.section, kNumericForm, key.value), next});
        if (key.text_form == TextForm::kText) db->index.push_back({index_key(key.section, kTextForm, key.text), next});
        if (key.text_form == TextForm::kWildcard) db->index.push_back({index_key(key.section, kWildcardForm, 0), next});
    });
    std::sort(db->index.begin(), db->index.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return a.key != b.key ? a.key < b.key : a.next < b.next;
    });
    auto last = std::unique(db->index.begin(), db->index.end(),
                            [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; });
    db->index.erase(last, db->index.end());
}

// Where the detail block of the first line with this key starts; 0, which
// no detail block does (a key line comes before it), when there is none.
static size_t indexed(const LoadedDatabase& db, uint64_t key) {
    auto at = std::lower_bound(db.index.begin(), db.index.end(), key,
                               [](const IndexEntry& entry, uint64_t k) { return entry.key < k; });
    return at != db.index.end() && at->key == key ? at->next : 0;
}

// What the detail blocks read last gave, a few per thread: a scan meets the
// same codecs file after file, and copying what a block gave costs less than
// reading its lines again. A slot belongs to one block of one loaded
// database, which never changes while it is loaded.
struct DetailCache {
    struct Slot {
        uint64_t serial;  // of the database; 0: empty
        size_t position;  // where the detail block starts
        FormatInfo details;
    };
    static const size_t kSlots = 64;
    Slot slots[kSlots];
};

static void read_loaded_details(const LoadedDatabase& db, size_t position, FormatInfo* dest) {
    thread_local std::unique_ptr<DetailCache> cache;
    if (!cache) cache.reset(new (std::nothrow) DetailCache());
    if (!cache) {
        read_detail_pieces({db.text.data(), db.text.size()}, position, dest);
        return;
    }
    DetailCache::Slot& slot = cache->slots[(position ^ position >> 7) % DetailCache::kSlots];
    if (slot.serial != db.serial || slot.position != position) {
        read_detail_pieces({db.text.data(), db.text.size()}, position, &slot.details);
        slot.serial = db.serial;
        slot.position = position;
    }
    memcpy(dest, &slot.details, sizeof *dest);
}

// The first entry that matches, as find_in_text finds it.
static void find_in_loaded(const LoadedDatabase& db, const char* section, uint32_t id, FormatInfo* dest) {
    WantedKey wanted = wanted_key(section, id);
    if (wanted.section == 0) return;
    size_t found = 0;
    size_t candidates[] = {
        indexed(db, index_key(wanted.section, kNumericForm, wanted.id)),
        wanted.text ? indexed(db, index_key(wanted.section, kTextForm, wanted.text)) : 0,
        indexed(db, index_key(wanted.section, kWildcardForm, 0)),
    };
    for (size_t next : candidates) {
        if (next && (found == 0 || next < found)) found = next;
    }
    if (found) read_loaded_details(db, found, dest);
}

// The database loaded for the whole process, or null. Set once before the
// threads that look codecs up start, and never changed while they run.
static std::atomic<const LoadedDatabase*> loaded_database{nullptr};

// The database this thread's lookups use ahead of the process's, or null.
static thread_local const LoadedDatabase* thread_database = nullptr;

const LoadedDatabase* load_codec_database_file(const char* path) {
    LoadedDatabase* db = new (std::nothrow) LoadedDatabase();
    if (!db) return nullptr;
    db->present = path && read_database_file(path, &db->text);
    build_index(db);
    db->serial = loaded_serials.fetch_add(1, std::memory_order_relaxed) + 1;
    return db;
}

bool codec_database_present(const LoadedDatabase* db) { return db && db->present; }

void free_codec_database(const LoadedDatabase* db) { delete db; }

void use_codec_database(const LoadedDatabase* db) { thread_database = db; }

bool load_codec_database() {
    char* path = path_beside_program(kDatabaseName);
    const LoadedDatabase* db = path ? load_codec_database_file(path) : nullptr;
    free(path);
    if (!db) return false;
    delete loaded_database.exchange(db);
    return db->present;
}

// ---------------------------------------------------------------------------
// The text of the file beside the program, shared by every lookup for the
// rest of the process: mapped (or read block by block) as lookups need it
// and kept, so each part of the file is read once however many lookups
// there are. A lookup cuts its pieces from a prefix of the file's text that
// reaches past its entry, as find_in_text always does, so it finds what a
// fresh read finds. One lock serves every thread: the text grows under it.
struct SharedText {
    std::mutex lock;
    std::string path;  // the file the text comes from; empty: none open
    DatabaseText text;
};
static std::atomic<bool> shared_reads{false};
static SharedText shared_text;

static void close_shared_text() {
    close_database_text(&shared_text.text);
    shared_text.path.clear();
}

// Takes path (released here) to the kept text, opening it when it is not the
// file kept; false when it cannot be opened, which the next lookup tries
// again as a fresh read would.
static bool lookup_in_shared_text(char* path, const char* section, uint32_t id, FormatInfo* dest) {
    std::lock_guard<std::mutex> hold(shared_text.lock);
    if (shared_text.path != path) {
        close_shared_text();
        if (!open_database_text(path, true, &shared_text.text)) {
            free(path);
            return false;
        }
        shared_text.path = path;
    }
    free(path);
    find_in_text(&shared_text.text, section, id, dest);
    return true;
}

void share_codec_database_reads() { shared_reads.store(true, std::memory_order_release); }

void unload_codec_database() {
    delete loaded_database.exchange(nullptr);
    shared_reads.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> hold(shared_text.lock);
    close_shared_text();
}

bool lookup_codec(const char* section, uint32_t id, FormatInfo* dest) {
    const LoadedDatabase* loaded = thread_database;
    if (!loaded) loaded = loaded_database.load(std::memory_order_acquire);
    if (loaded) {
        if (!loaded->present) return false;
        find_in_loaded(*loaded, section, id, dest);
        return true;
    }
    char* path = path_beside_program(kDatabaseName);
    if (!path) return false;
    if (shared_reads.load(std::memory_order_acquire)) return lookup_in_shared_text(path, section, id, dest);
    // The file is opened afresh on every lookup and read, block by block,
    // only as far as the entry; the storage is kept for the thread's next
    // lookup. It is not mapped: a mapping made and released for every lookup
    // costs more than the copy it saves.
    thread_local DatabaseText text;
    bool opened = open_database_text(path, false, &text);
    free(path);
    if (!opened) return false;
    find_in_text(&text, section, id, dest);
    close_database_text(&text);
    return true;
}
