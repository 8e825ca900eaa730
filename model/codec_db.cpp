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
// The first matching entry wins. Unless the database was loaded once for
// the whole run, every lookup reads the file afresh, block by block, only
// as far as the end of the entry it finds, and scans the lines in memory.
#include "model/codec_db.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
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
// The same lookup over the database text held in memory. The text is kept as
// a text-mode stream delivers it (carriage returns dropped, nothing from the
// first 0x1A byte on), and lines are cut into the same pieces as
// read_text_line cuts them, so every lookup finds exactly what the
// line-by-line reading above finds.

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
static bool next_piece(const std::string& text, size_t* position, char* buf, size_t size) {
    size_t left = text.size() - *position;
    if (left == 0) return false;
    size_t most = left < size - 1 ? left : size - 1;
    const char* from = text.data() + *position;
    const void* line_feed = memchr(from, '\n', most);
    size_t count = line_feed ? size_t(static_cast<const char*>(line_feed) - from) + 1 : most;
    memcpy(buf, from, count);
    buf[count] = '\0';
    *position += count;
    return true;
}

// A key line starts with one to five letters and a ":"; anything else can be
// passed over without a closer look.
static bool may_be_key_line(const char* from, size_t left) {
    for (size_t n = 0; n < left && n <= size_t(kSectionKeyMax); ++n) {
        if (from[n] == ':') return n > 0;
        if (!is_letter(from[n])) return false;
    }
    return false;
}

// The piece of the key scan that starts at position: its length, up to and
// including the line feed, at most kKeyLineSize - 1 characters.
static size_t key_piece_length(const std::string& text, size_t position) {
    size_t left = text.size() - position;
    size_t most = left < size_t(kKeyLineSize - 1) ? left : size_t(kKeyLineSize - 1);
    const char* from = text.data() + position;
    const void* line_feed = memchr(from, '\n', most);
    return line_feed ? size_t(static_cast<const char*>(line_feed) - from) + 1 : most;
}

// Reads the detail block that starts at position into dest, which it clears
// first.
static void read_detail_pieces(const std::string& text, size_t position, FormatInfo* dest) {
    memset(dest, 0, sizeof *dest);
    char detail[kDetailLineSize];
    while (next_piece(text, &position, detail, kDetailLineSize)) {
        if (detail[0] != ' ' && detail[0] != '\t') break;
        apply_detail_line(detail, dest);
    }
}

// Calls take(line, next) for every piece of the key scan that may be a key
// line, in order, with next the position after it, until take returns true.
template <typename Take>
static void for_each_key_piece(const std::string& text, Take take) {
    char line[kKeyLineSize];
    size_t position = 0;
    while (position < text.size()) {
        if (!may_be_key_line(text.data() + position, text.size() - position)) {
            position += key_piece_length(text, position);
            continue;
        }
        next_piece(text, &position, line, kKeyLineSize);
        if (take(line, position)) return;
    }
}

// The same lookup over the file read a block at a time, only as far as it
// needs: a lookup stops at the end of its entry's detail block. Before each
// piece is cut, the text holds at least a whole piece beyond the position
// (or all there is), so every piece is cut as from the whole text above.

// Blocks of the file read by one lookup.
static const size_t kLookupBlock = 16384;

// More than any piece, key or detail, looks ahead.
static const size_t kLookAhead = size_t(kDetailLineSize);

struct BlockText {
    FILE* file = nullptr;
    std::string text;       // the text so far, as a text-mode stream delivers it
    uint64_t raw_read = 0;  // bytes of the file read
    bool at_end = false;    // the text is whole
};

static bool open_block_text(const char* path, BlockText* t) {
    t->file = fopen(path, "rb");
    if (!t->file) return false;
    // The blocks go straight into the text, not through the stream's buffer.
    setvbuf(t->file, nullptr, _IONBF, 0);
    t->text.clear();
    t->raw_read = 0;
    t->at_end = false;
    return true;
}

// Reads blocks until the text reaches end bytes or the file its end. Each
// block is turned into stream text as read_database_file turns the whole
// file: carriage returns dropped, nothing from the first 0x1A byte on, and
// no more than kMaxDatabaseBytes of the file read.
static void fill_text_to(BlockText* t, size_t end) {
    char block[kLookupBlock];
    while (!t->at_end && t->text.size() < end) {
        uint64_t room = kMaxDatabaseBytes - t->raw_read;
        size_t want = room < kLookupBlock ? size_t(room) : kLookupBlock;
        size_t got = want ? fread(block, 1, want, t->file) : 0;
        t->raw_read += got;
        if (got < want || want == 0 || t->raw_read >= kMaxDatabaseBytes) t->at_end = true;
        const void* end_mark = memchr(block, kTextEndOfFile, got);
        if (end_mark) {
            got = size_t(static_cast<const char*>(end_mark) - block);
            t->at_end = true;
        }
        const char* from = block;
        const char* stop = block + got;
        while (from < stop) {
            const void* cr = memchr(from, '\r', size_t(stop - from));
            const char* piece_end = cr ? static_cast<const char*>(cr) : stop;
            t->text.append(from, size_t(piece_end - from));
            from = cr ? piece_end + 1 : stop;
        }
    }
}

static void find_in_blocks(BlockText* t, const char* section, uint32_t id, FormatInfo* dest) {
    char id_text[5];
    fourcc_text(id, id_text);
    char line[kKeyLineSize];
    size_t position = 0;
    for (;;) {
        fill_text_to(t, position + kLookAhead);
        const std::string& text = t->text;
        if (position >= text.size()) return;
        if (!may_be_key_line(text.data() + position, text.size() - position)) {
            position += key_piece_length(text, position);
            continue;
        }
        next_piece(text, &position, line, kKeyLineSize);
        if (numeric_key_matches(line, section, id) || text_key_matches(line, section, id_text))
            break;
    }
    memset(dest, 0, sizeof *dest);
    char detail[kDetailLineSize];
    for (;;) {
        fill_text_to(t, position + kLookAhead);
        if (!next_piece(t->text, &position, detail, kDetailLineSize)) return;
        if (detail[0] != ' ' && detail[0] != '\t') return;
        apply_detail_line(detail, dest);
    }
}

// A key line of the loaded database, taken apart once so that a lookup
// compares numbers and short texts only. Texts are in upper case.
struct KeyLine {
    size_t next;                         // where the detail block starts
    char section[kSectionKeyMax + 1];
    bool numeric;                        // the numeric form was found, and fits 32 bits
    uint32_t value;
    char text[kKeyTextMax + 1];          // the text form's key text; empty: not found
};

static void upper_in_place(char* text) {
    for (; *text; ++text) *text = ascii_upper(*text);
}

// Takes a key line apart as numeric_key_matches and text_key_matches read it.
static bool parse_key_line(const char* line, size_t next, KeyLine* key) {
    const char* p = read_section_key(line, key->section);
    if (!p) return false;
    upper_in_place(key->section);
    key->next = next;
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
    while (n < kKeyTextMax && p[n] != '\0' && p[n] != '\n') {
        key->text[n] = p[n];
        ++n;
    }
    key->text[n] = '\0';
    upper_in_place(key->text);
    return true;
}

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

struct LoadedDatabase {
    bool present;               // the file could be opened
    std::string text;           // as a text-mode stream delivers it
    std::vector<KeyLine> keys;  // every key line the scan for keys meets, in order
};

// The first entry that matches, as find_in_blocks finds it, over the key
// lines taken apart at loading.
static void find_in_loaded(const LoadedDatabase& db, const char* section, uint32_t id,
                           FormatInfo* dest) {
    // A section name longer than a section key matches none.
    if (strlen(section) > size_t(kSectionKeyMax)) return;
    char wanted_section[kSectionKeyMax + 1];
    copy_text(wanted_section, section, kSectionKeyMax);
    upper_in_place(wanted_section);
    char id_text[5];
    fourcc_text(id, id_text);
    upper_in_place(id_text);
    for (const KeyLine& key : db.keys) {
        if (strcmp(key.section, wanted_section) != 0) continue;
        bool match = (key.numeric && key.value == id) ||
                     (key.text[0] && (key.text[0] == '*' || strcmp(key.text, id_text) == 0));
        if (match) {
            read_detail_pieces(db.text, key.next, dest);
            return;
        }
    }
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
    for_each_key_piece(db->text, [db](const char* line, size_t next) {
        KeyLine key;
        if (parse_key_line(line, next, &key)) db->keys.push_back(key);
        return false;
    });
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



// The text of the file beside the program, read block by block as lookups
// need it and kept, with the file open, for the rest of the process: each
// block is read once however many lookups there are. A lookup cuts its
// pieces from a prefix of the file's text that reaches past its entry, as
// find_in_blocks always does, so it finds what a fresh read finds. One lock
// serves every thread: the text grows under it.
struct SharedBlocks {
    std::mutex lock;
    std::string path;  // the file the text comes from; empty: none open
    BlockText text;
};
static std::atomic<bool> shared_reads{false};
static SharedBlocks shared_blocks;

static void close_shared_blocks() {
    if (shared_blocks.text.file) fclose(shared_blocks.text.file);
    shared_blocks.text.file = nullptr;
    shared_blocks.path.clear();
}

// Takes path (released here) to the kept text, opening it when it is not the
// file kept; false when it cannot be opened, which the next lookup tries
// again as a fresh read would.
static bool lookup_in_shared_blocks(char* path, const char* section, uint32_t id, FormatInfo* dest) {
    std::lock_guard<std::mutex> hold(shared_blocks.lock);
    if (shared_blocks.path != path) {
        close_shared_blocks();
        if (!open_block_text(path, &shared_blocks.text)) {
            free(path);
            return false;
        }
        shared_blocks.path = path;
    }
    free(path);
    find_in_blocks(&shared_blocks.text, section, id, dest);
    return true;
}

void share_codec_database_reads() { shared_reads.store(true, std::memory_order_release); }

void unload_codec_database() {
    delete loaded_database.exchange(nullptr);
    shared_reads.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> hold(shared_blocks.lock);
    close_shared_blocks();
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
    if (shared_reads.load(std::memory_order_acquire)) return lookup_in_shared_blocks(path, section, id, dest);
    // The file is read afresh on every lookup, block by block, only as far as
    // the entry; the storage is kept for the thread's next lookup.
    thread_local BlockText text;
    bool opened = open_block_text(path, &text);
    free(path);
    if (!opened) return false;
    find_in_blocks(&text, section, id, dest);
    fclose(text.file);
    text.file = nullptr;
    return true;
}
