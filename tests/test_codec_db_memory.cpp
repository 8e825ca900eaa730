// The codec database read in blocks, or loaded once per run, finds exactly
// what the line-by-line reading of the open stream finds: on the shipped
// database for every id it names, and on many generated databases full of
// carriage returns, 0x1A bytes, NUL bytes, long lines and odd key lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/codec_db.h"
#include "model/settings.h"
#include "tests/support.h"

namespace {

struct Found {
    bool opened;
    FormatInfo info;
};

FormatInfo marked_info() {
    FormatInfo info;
    memset(&info, 'z', sizeof info);
    info.name[0] = 'u';
    info.name[64] = info.short_name[16] = info.author[64] = info.web_site[255] = info.notes[1023] = 0;
    return info;
}

// The line-by-line lookup over the database file's stream, from its start.
Found by_stream(FILE* stream, const char* section, uint32_t id) {
    Found found{true, marked_info()};
    rewind(stream);
    lookup_codec_in_stream(stream, section, id, &found.info);
    return found;
}

Found by_lookup(const char* section, uint32_t id) {
    Found found{false, marked_info()};
    found.opened = lookup_codec(section, id, &found.info);
    return found;
}

void expect_same(const Found& expected, const Found& got, const char* how) {
    EXPECT_EQ(expected.opened, got.opened) << how;
    EXPECT_EQ(memcmp(&expected.info, &got.info, sizeof(FormatInfo)), 0)
        << how << ": name \"" << got.info.name << "\" against \"" << expected.info.name << "\"";
}

struct Lookup {
    std::string section;
    uint32_t id;
};

// Checks every lookup three ways on the database text: the stream reading,
// lookup_codec reading the file, and lookup_codec on the loaded copy. The
// databases checked one after another in a thread are loaded in turn, so a
// lookup in each must not find details another one left.
void check_database(const Bytes& db, const std::vector<Lookup>& lookups) {
    TempFile file(db, "reelkit.cdb");
    std::string program = file.dir() + "/reelkit";
    const char* saved = program_path;
    program_path = program.c_str();
    FILE* stream = fopen(file.path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::vector<Found> expected;
    for (const Lookup& l : lookups) {
        expected.push_back(by_stream(stream, l.section.c_str(), l.id));
        SCOPED_TRACE(l.section + " " + std::to_string(l.id));
        expect_same(expected.back(), by_lookup(l.section.c_str(), l.id), "read afresh");
    }
    fclose(stream);
    ASSERT_TRUE(load_codec_database());
    // Twice, the second time backwards: lookups then also find what earlier
    // ones of the same database left in the thread's cache of details.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < lookups.size(); ++k) {
            size_t i = pass == 0 ? k : lookups.size() - 1 - k;
            SCOPED_TRACE(lookups[i].section + " " + std::to_string(lookups[i].id));
            expect_same(expected[i], by_lookup(lookups[i].section.c_str(), lookups[i].id), "loaded");
        }
    }
    unload_codec_database();
    program_path = saved;
}

uint32_t text_id(const std::string& text) {
    uint32_t id = 0;
    for (size_t i = 0; i < text.size() && i < 4; ++i) id |= uint32_t(uint8_t(text[i])) << (8 * i);
    return id;
}

// With the reads shared for the process, the lookups in the order given and
// then backwards (so that some find their entry in text an earlier lookup
// read, and some read on past it) find what the stream reading finds.
void check_shared_reads(const Bytes& db, const std::vector<Lookup>& lookups) {
    TempFile file(db, "reelkit.cdb");
    std::string program = file.dir() + "/reelkit";
    const char* saved = program_path;
    program_path = program.c_str();
    FILE* stream = fopen(file.path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    share_codec_database_reads();
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < lookups.size(); ++k) {
            const Lookup& l = lookups[pass == 0 ? k : lookups.size() - 1 - k];
            SCOPED_TRACE(l.section + " " + std::to_string(l.id));
            expect_same(by_stream(stream, l.section.c_str(), l.id), by_lookup(l.section.c_str(), l.id), "shared");
        }
    }
    unload_codec_database();
    fclose(stream);
    program_path = saved;
}

TEST(CodecDbMemory, SharedReadsFindWhatAFreshReadFinds) {
    Bytes db = read_file(std::string(REELKIT_SOURCE_DIR) + "/data/reelkit.cdb");
    ASSERT_FALSE(db.empty());
    // Ids from the start, the middle and the end of the file, and ones that
    // match nothing (which read it to its end).
    check_shared_reads(db, {{"msvid", text_id("DIVX")}, {"qtaud", text_id("mp4a")}, {"msaud", 0x55},
                            {"nosuch", 1}, {"qtvid", text_id("avc1")}, {"msaud", 0x0161}, {"msvid", 0}});
    // A database beside another program path is read from its own file;
    // no database at all answers as a fresh read does.
    check_shared_reads("msvid: DIVX\n  N: Other\n", {{"msvid", text_id("DIVX")}, {"qtaud", 1}});
    std::string nowhere = std::string("/nonexistent-reelkit-dir/reelkit");
    const char* saved = program_path;
    program_path = nowhere.c_str();
    share_codec_database_reads();
    EXPECT_FALSE(by_lookup("msvid", text_id("DIVX")).opened);
    unload_codec_database();
    program_path = saved;
}

TEST(CodecDbMemory, ShippedDatabaseEveryKeyAndSome) {
    Bytes db = read_file(std::string(REELKIT_SOURCE_DIR) + "/data/reelkit.cdb");
    ASSERT_FALSE(db.empty());
    std::vector<Lookup> lookups;
    size_t start = 0;
    // Every key line's own id in its section, and in a section it is not in.
    while (start < db.size()) {
        size_t end = db.find('\n', start);
        if (end == std::string::npos) end = db.size();
        std::string line = db.substr(start, end - start);
        start = end + 1;
        size_t colon = line.find(':');
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string::npos || colon > 5) continue;
        std::string section = line.substr(0, colon);
        std::string key = line.substr(line.find_first_not_of(' ', colon + 1));
        uint32_t id = key.rfind("0x", 0) == 0 ? uint32_t(strtoul(key.c_str() + 2, nullptr, 16)) : text_id(key);
        lookups.push_back({section, id});
        lookups.push_back({section == "msvid" ? "qtvid" : "msvid", id});
    }
    EXPECT_GT(lookups.size(), 1000u);
    for (uint32_t id : {0u, 0x55u, 0xFFFFu, 0x80808080u, text_id("zzzz"), text_id("ABCD")})
        for (const char* section : {"msvid", "msaud", "qtvid", "qtaud", "MSVID", "nosuch"})
            lookups.push_back({section, id});
    check_database(db, lookups);
}

// A database whose first pages are plain text, as a mapping shows it, with
// a carriage return or an end mark further on: lookups before it read the
// mapping, and later ones the text converted from there on, while the key
// lines met so far keep their places. Lookups go back and forth between
// sections and between both sides of the byte.
TEST(CodecDbMemory, SharedReadsAcrossACarriageReturnOrEndMarkFarIntoTheFile) {
    auto entries = [](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i) {
            char key[8];
            snprintf(key, sizeof key, "V%03d", i);
            text += std::string("msvid: ") + key + "\n  N: Video " + key + "\n  Plain notes line.\n\n";
        }
        return text;
    };
    auto video = [](int i) {
        char key[8];
        snprintf(key, sizeof key, "V%03d", i);
        return Lookup{"msvid", text_id(key)};
    };
    // Each part before the byte is larger than the pages checked at a time.
    const std::string before = entries(0, 200) + "msaud: 0x0001\n  N: Pcm\n\n";
    const std::string after = entries(200, 400) + "qtvid: last\n  N: Last before the end\n";
    const std::vector<Lookup> lookups = {
        video(3), {"msaud", 1}, {"msvid", text_id("CRLF")}, video(310), {"qtvid", text_id("last")},
        {"qtvid", text_id("gone")}, video(150), {"msvid", text_id("none")}, video(399),
    };
    const Bytes databases[] = {
        before + "msvid: CRLF\r\n  N: After a carriage return\r\n\n" + after + "\x1A" + "qtvid: gone\n  N: Hidden\n",
        before + "msvid: CRLF\n  N: Before the end mark\n\x1A" + after,
        before + "msvid: CR\rLF\n  N: Key with a carriage return inside\n" + after,
    };
    for (const Bytes& db : databases) {
        ASSERT_GT(before.size(), 8192u);
        check_shared_reads(db, lookups);
        check_database(db, lookups);
        if (HasFailure()) break;
    }
}

// A database that changes section at every entry, more often than the key
// scan keeps track of one section at a time: lookups of either section, in
// both orders, still find their first entry.
TEST(CodecDbMemory, SharedReadsOverManySectionChanges) {
    Bytes db;
    const int kEntries = 1500;
    for (int i = 0; i < kEntries; ++i) {
        char entry[96];
        snprintf(entry, sizeof entry, "msaud: 0x%x\n  N: Audio %d\nmsvid: 0x%x\n  N: Video %d\n", i, i, i, i);
        db += entry;
    }
    db += "msvid: *\n  N: Any video\n";
    std::vector<Lookup> lookups;
    for (uint32_t i : {0u, 5u, 1400u, 1499u, 1500u, 700u, 2u})
        for (const char* section : {"msvid", "msaud"}) lookups.push_back({section, i});
    check_shared_reads(db, lookups);
}

// The first entry in file order that matches wins, whichever of its forms
// matches (numeric, text or wildcard): each case's name is what every way of
// looking up gives, the line-by-line stream reading included (none: the
// destination is left untouched).
TEST(CodecDbMemory, FirstMatchingEntryWinsWhateverItsForm) {
    struct Case {
        const char* what;
        const char* db;
        const char* section;
        uint32_t id;
        const char* name;
    } cases[] = {
        {"text before numeric", "msaud: U\n  N: Text\nmsaud: 0x55\n  N: Numeric\n", "msaud", 0x55, "Text"},
        {"numeric before text", "msaud: 0x55\n  N: Numeric\nmsaud: u\n  N: Text\n", "msaud", 0x55, "Numeric"},
        {"wildcard before both", "msaud: *\n  N: Any\nmsaud: 0x55\n  N: Numeric\nmsaud: U\n  N: Text\n", "msaud",
         0x55, "Any"},
        {"wildcard after both", "msaud: U\n  N: Text\nmsaud: 0x55\n  N: Numeric\nmsaud: *\n  N: Any\n", "msaud",
         0x55, "Text"},
        {"wildcard for what nothing else names", "msaud: U\n  N: Text\nmsaud: *\n  N: Any\n", "msaud", 0x56, "Any"},
        {"wildcard of another section", "qtaud: *\n  N: Other\nmsaud: 0x55\n  N: Numeric\n", "msaud", 0x55,
         "Numeric"},
        {"a numeric line matched by its text form first",
         "msvid: DIVX\n  N: Text\nmsvid: 0x1\n  N: Numeric one\nmsvid: 0x12\n  N: Numeric\n", "msvid",
         text_id("0x12"), "Numeric"},
        {"same text in other letter cases", "MSVID: divx\n  N: First\nmsvid: DIVX\n  N: Second\n", "MsViD",
         text_id("DivX"), "First"},
        {"same value written two ways", "msaud: 0x00055\n  N: Zeros\nmsaud: 0x55\n  N: Short\n", "msaud", 0x55,
         "Zeros"},
        {"numeric beyond 32 bits passed over", "msaud: 0x100000055\n  N: Big\nmsaud: 0x55\n  N: Fits\n", "msaud",
         0x55, "Fits"},
        {"entry hidden behind a longer section key", "msvidx: DIVX\n  N: Longer\nmsvid: DIVX\n  N: Right\n",
         "msvid", text_id("DIVX"), "Right"},
        {"no entry", "msvid: DIVX\n  N: DivX\n", "msvid", text_id("XVID"), nullptr},
        {"section name that no key can have", "msvid: DIVX\n  N: DivX\n", "msvid1", text_id("DIVX"), nullptr},
    };
    for (const Case& c : cases) {
        TempFile file(c.db, "reelkit.cdb");
        std::string program = file.dir() + "/reelkit";
        const char* saved = program_path;
        program_path = program.c_str();
        FILE* stream = fopen(file.path().c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        std::string names[4];
        names[0] = by_stream(stream, c.section, c.id).info.name;
        fclose(stream);
        names[1] = by_lookup(c.section, c.id).info.name;
        share_codec_database_reads();
        names[2] = by_lookup(c.section, c.id).info.name;
        unload_codec_database();
        ASSERT_TRUE(load_codec_database());
        names[3] = by_lookup(c.section, c.id).info.name;
        unload_codec_database();
        program_path = saved;
        const char* ways[] = {"stream", "read afresh", "shared", "loaded"};
        std::string expected = c.name ? c.name : marked_info().name;
        for (int way = 0; way < 4; ++way) EXPECT_EQ(names[way], expected) << c.what << ", " << ways[way];
    }
}

// Databases built from pieces that stress the line reading: each line is a
// key line or a detail line with random twists.
Bytes generated_database(std::mt19937& random) {
    auto pick = [&random](std::initializer_list<const char*> options) {
        std::vector<const char*> v(options);
        return std::string(v[random() % v.size()]);
    };
    auto chance = [&random](int percent) { return int(random() % 100) < percent; };
    Bytes db;
    int lines = 1 + int(random() % 40);
    for (int i = 0; i < lines; ++i) {
        std::string line;
        if (chance(45)) {
            line = pick({"msvid", "MSaud", "qtvid", "qtaud", "msvidx", "ms", "", "m1vid"}) + pick({":", ": ", ":\t", " :", ":  "});
            line += chance(50) ? pick({"0x", "0X", "0x00", "0x0000"}) + pick({"55", "1", "0161", "ffffffff", "100000000", "g", ""})
                               : pick({"DIVX", "divx", "U", "U ", "*", "* x", "avc1", "mp4a", "\x01", "", "XVID"});
        } else if (chance(80)) {
            line = pick({" ", "\t", "  ", " \t"}) +
                   pick({"N:", "Name:", "A:", "Author:", "W:", "WebSite:", "Notes:", "n:", "x", "", "N:x",
                         "AVeryLongLabelOfMoreThan15:"});
            line += pick({" ", "", "  "}) + pick({"Some name", "", "a; b", "; short", "value;extra;more", "x"});
            if (chance(10)) line += std::string(100 + random() % 300, 'w');
        } else {
            line = pick({"", "# comment", "plain", "\t", " "});
        }
        // A line long enough to be read in pieces, where a piece boundary
        // decides whether a key or a detail line starts the next piece.
        if (chance(10)) line = std::string(110 + random() % 40, chance(50) ? 'p' : ' ') + line;
        if (chance(5)) line = std::string(240 + random() % 30, ' ') + line;
        // Twists a text-mode reader must handle the same way.
        if (chance(8)) line.insert(random() % (line.size() + 1), "\r");
        if (chance(2)) line.insert(random() % (line.size() + 1), std::string(1, '\0'));
        if (chance(1)) line.insert(random() % (line.size() + 1), "\x1A");
        db += line + (chance(20) ? "\r\n" : "\n");
    }
    if (chance(20)) db.pop_back();  // no line end at the very end
    return db;
}

TEST(CodecDbMemory, GeneratedDatabases) {
    std::mt19937 random(20260);
    const std::vector<Lookup> lookups = {
        {"msvid", text_id("DIVX")}, {"msaud", 0x55}, {"msaud", 0x0161}, {"qtvid", text_id("avc1")},
        {"qtaud", text_id("mp4a")}, {"msvid", 0}, {"msaud", 1}, {"msvid", text_id("XVID")},
        {"qtaud", 0xFFFFFFFFu}, {"MSVID", text_id("divx")},
    };
    for (int round = 0; round < 300; ++round) {
        Bytes db = generated_database(random);
        SCOPED_TRACE("round " + std::to_string(round));
        check_database(db, lookups);
        if (HasFailure()) break;
    }
}

TEST(CodecDbMemory, SharedReadsOnGeneratedDatabases) {
    std::mt19937 random(20261);
    const std::vector<Lookup> lookups = {
        {"msvid", text_id("DIVX")}, {"msaud", 0x55}, {"qtvid", text_id("avc1")}, {"qtaud", text_id("mp4a")},
        {"msvid", 0}, {"qtaud", 0xFFFFFFFFu}, {"MSVID", text_id("divx")},
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        check_shared_reads(generated_database(random), lookups);
        if (HasFailure()) break;
    }
}

// Threads that look codecs up at once share the kept text: each finds what
// the stream reading finds (the ThreadSanitizer build checks the locking).
TEST(CodecDbMemory, SharedReadsFromManyThreads) {
    Bytes db = read_file(std::string(REELKIT_SOURCE_DIR) + "/data/reelkit.cdb");
    ASSERT_FALSE(db.empty());
    TempFile file(db, "reelkit.cdb");
    std::string program = file.dir() + "/reelkit";
    const char* saved = program_path;
    program_path = program.c_str();
    const std::vector<Lookup> lookups = {
        {"qtaud", text_id("mp4a")}, {"msvid", text_id("DIVX")}, {"nosuch", 7}, {"msaud", 0x55},
        {"qtvid", text_id("avc1")}, {"msaud", 0x0161}, {"msvid", text_id("XVID")}, {"qtvid", 0},
    };
    FILE* stream = fopen(file.path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::vector<Found> expected;
    for (const Lookup& l : lookups) expected.push_back(by_stream(stream, l.section.c_str(), l.id));
    fclose(stream);
    share_codec_database_reads();
    const size_t kThreads = 4;
    std::vector<std::vector<Found>> got(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&lookups, &got, t] {
            // Each thread starts at another lookup, so that the text grows
            // under different ones.
            for (size_t k = 0; k < lookups.size(); ++k) {
                const Lookup& l = lookups[(k + t * 2) % lookups.size()];
                got[t].push_back(by_lookup(l.section.c_str(), l.id));
            }
        });
    for (std::thread& thread : threads) thread.join();
    unload_codec_database();
    program_path = saved;
    for (size_t t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < lookups.size(); ++k) {
            size_t i = (k + t * 2) % lookups.size();
            SCOPED_TRACE("thread " + std::to_string(t) + ", " + lookups[i].section);
            expect_same(expected[i], got[t][k], "shared by threads");
        }
}

}  // namespace
