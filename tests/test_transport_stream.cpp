// The MPEG transport stream identifier: crafted packets for recognition,
// tables, clock references and hostile sizes; real files from two writers
// (tests/data/make_transport_stream.sh) checked against ffprobe's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "model/ident_record.h"
#include "mpeg/transport_stream.h"
#include "tests/support.h"

namespace {

// Turns each pair of hex digits into one byte. A trailing odd digit is dropped, since the loop
// needs both p[0] and p[1].
Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2) out += char(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

const int kVideoPid = 0x100;
const int kAudioPid = 0x101;
const int kPmtPid = 0x1000;
// 0x1FFF is the MPEG-TS null packet PID. Some tests also name it as a PCR PID that no packet
// carries.
const int kNullPid = 0x1FFF;
// Any negative value asks ts_packet for no clock reference.
const int64_t kNoPcr = -1;

// A 188-byte packet: the payload behind an adaptation field that carries the
// clock reference (27 MHz units) when one is given and fills the packet with
// stuffing.
Bytes ts_packet(int pid, bool unit_start, const Bytes& payload, int64_t pcr = kNoPcr) {
    Bytes field;
    // 184 bytes follow the 4-byte header, and whatever the payload leaves becomes the adaptation
    // field, so the payload must not exceed 184 bytes.
    size_t room = 184 - payload.size();
    if (pcr >= 0 || room > 0) {
        Bytes body;
        if (pcr >= 0) {
            // A PCR splits into a 33-bit base at 90 kHz (pcr / 300) and a 9-bit extension (pcr %
            // 300). For example, 27000000 gives base 90000 and extension 0. The body starts with
            // the PCR flag byte 0x10, then the base bits, six reserved 1 bits (0x7E) and the
            // extension.
            uint64_t base = uint64_t(pcr) / 300, ext = uint64_t(pcr) % 300;
            body = bytes({0x10, int(base >> 25 & 0xFF), int(base >> 17 & 0xFF), int(base >> 9 & 0xFF),
                          int(base >> 1 & 0xFF), int((base & 1) << 7 | 0x7E | ext >> 8), int(ext & 0xFF)});
        } else if (room > 1) {
            // With at least two spare bytes, a flags byte of 0 follows the length. A single spare
            // byte is just the length byte 0.
            body = bytes({0x00});
        }
        // The field needs its length byte plus the body; a PCR body takes 7, so it needs 8 bytes
        // of room.
        EXPECT_GE(room, body.size() + 1);
        // The length byte counts the bytes after itself. The rest is 0xFF stuffing, so the packet
        // always comes to 188 bytes.
        field = Bytes(1, char(room - 1)) + body + Bytes(room - 1 - body.size(), '\xFF');
    }
    // adaptation_field_control: 2 for a field only, 1 for payload only, 3 for both.
    int control = (field.empty() ? 0 : 2) | (payload.empty() ? 0 : 1);
    // Sync byte 0x47, the unit start bit, the 13-bit PID split over two bytes, and the control
    // bits in the fourth byte's high nibble, with the continuity counter left at 0.
    return bytes({0x47, (unit_start ? 0x40 : 0) | (pid >> 8), pid & 0xFF, control << 4}) + field + payload;
}

// A section behind its pointer field: table id, length, id extension,
// version and numbers, body, and a CRC (not checked by the reader).
Bytes section(int table_id, int extension, const Bytes& body) {
    // section_length counts everything after the length field: 5 bytes of id extension, version
    // and section numbers, the body and the 4-byte CRC. The 0xC1 byte marks version 0 as current,
    // and the leading 0x00 pointer puts the table right after the payload start.
    size_t length = 5 + body.size() + 4;
    return bytes({0x00, table_id, 0xB0 | int(length >> 8), int(length & 0xFF), extension >> 8, extension & 0xFF,
                  0xC1, 0x00, 0x00}) +
           body + zeros(4);
}

// A PAT with one entry, program to PMT PID; 0xE000 sets the reserved bits above the 13-bit PID.
Bytes pat(int program = 1, int pmt_pid = kPmtPid) {
    return ts_packet(0, true, section(0x00, 1, be16(uint32_t(program)) + be16(0xE000u | pmt_pid)));
}

struct Es {
    int type;
    int pid;
    Bytes descriptors;
};

// PCR PID, then the program info length and its descriptors, then for each stream its type, PID
// and ES info length with its descriptors. 0xF000 sets the reserved bits above each 12-bit length.
Bytes pmt_section(int pcr_pid, const std::vector<Es>& streams, const Bytes& program_descriptors = "") {
    Bytes body = be16(0xE000u | pcr_pid) + be16(0xF000u | program_descriptors.size()) + program_descriptors;
    for (const Es& es : streams)
        body += Bytes(1, char(es.type)) + be16(0xE000u | es.pid) + be16(0xF000u | es.descriptors.size()) +
                es.descriptors;
    return section(0x02, 1, body);
}

Bytes pmt(int pcr_pid, const std::vector<Es>& streams, const Bytes& program_descriptors = "") {
    return ts_packet(kPmtPid, true, pmt_section(pcr_pid, streams, program_descriptors));
}

// A PES packet header with a presentation time stamp, then data.
Bytes pes(int stream_id, uint64_t pts, const Bytes& data) {
    // The flags 0x80, 0x80 announce a PTS only, with a header length of 5. The 33-bit PTS is
    // spread over bits 32-30, 29-15 and 14-0, each group followed by a marker bit 1, and 0x21 adds
    // the 0010 prefix. The PES packet length is left 0.
    return bytes({0, 0, 1, stream_id, 0, 0, 0x80, 0x80, 5, int(0x21 | (pts >> 29 & 0x0E)), int(pts >> 22 & 0xFF),
                  int((pts >> 14 & 0xFE) | 1), int(pts >> 7 & 0xFF), int((pts << 1 & 0xFE) | 1)}) +
           data;
}

// Registration descriptor: tag 0x05, length 4, then the four-character code.
Bytes registration(const char* fourcc) { return bytes({0x05, 4}) + fourcc; }

// H.264 parameter set of a 1920x1080 stream at 25 fps, and an AC-3 frame
// header of 384 kbit/s at 48 kHz, 5.1.
const Bytes kSps = hex("000000016764002" "8acd940780227e5c044000003000400000300c83c60c658");
const Bytes kAc3 = bytes({0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE1, 0}) + zeros(60);

// PCR units per second; PTS values use 90 kHz, so 90000 is also 1 s.
const int64_t kSecond = 27000000;

// A program of H.264 video and AC-3 audio whose clock runs from 1 s to
// 1 s + span, with filler packets between.
Bytes program(int64_t span, int fillers = 20) {
    // The PMT names the video PID as the PCR PID, so the PCRs in the first and last video packets
    // bound the play time.
    Bytes ts = pat() + pmt(kVideoPid, {{0x1B, kVideoPid, ""}, {0x81, kAudioPid, ""}});
    ts += ts_packet(kVideoPid, true, pes(0xE0, 90000, kSps), kSecond);
    ts += ts_packet(kAudioPid, true, pes(0xC0, 90000, kAc3));
    for (int i = 0; i < fillers; ++i) ts += ts_packet(kNullPid, false, zeros(184));
    // A packet with no payload, there only to carry the final PCR.
    ts += ts_packet(kVideoPid, false, "", kSecond + span);
    return ts;
}

// The same packets in another layout: a 4-byte time code in front, or 16
// parity bytes behind.
Bytes relayout(const Bytes& ts, int size) {
    Bytes out;
    // Copies only whole 188-byte packets; a trailing partial packet is dropped.
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
        if (size == 192) out += bytes({0x12, 0x34, 0x56, 0x78});
        out += ts.substr(i, 188);
        if (size == 204) out += Bytes(16, '\x5A');
    }
    return out;
}

// Identifies from an in-memory file. The tests then read the shared ident_result filled by the
// call.
bool identify(const Bytes& contents) {
    OpenBytes file(contents);
    return identify_transport_stream(file.file(), &ident_result);
}

// The same program in each packet size must give the same stream values; only the format names
// differ. data_rate is the file size over the 10 s duration.
TEST(TransportStream, ProgramInEveryPacketLayout) {
    const struct {
        int size;
        const char* name;
        const char* short_name;
    } layouts[] = {{188, "MPEG-2 Transport Stream", "MPEG-TS"},
                   {192, "MPEG-2 Transport Stream (M2TS)", "M2TS"},
                   {204, "MPEG-2 Transport Stream (204-byte packets)", "MPEG-TS"}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.size);
        Bytes ts = relayout(program(10 * kSecond), layout.size);
        ASSERT_TRUE(identify(ts));
        EXPECT_STREQ(ident_result.format.name, layout.name);
        EXPECT_STREQ(ident_result.format.short_name, layout.short_name);
        EXPECT_STREQ(ident_result.format.author, "Moving Picture Experts Group");
        EXPECT_TRUE(ident_result.has_video);
        EXPECT_TRUE(ident_result.has_audio);
        EXPECT_EQ(ident_result.width, 1920);
        EXPECT_EQ(ident_result.height, 1080);
        EXPECT_DOUBLE_EQ(ident_result.frame_rate, 25.0);
        EXPECT_EQ(ident_result.sample_rate, 48000);
        EXPECT_EQ(ident_result.channels, 6);
        // 384 kbit/s from the AC-3 frame, divided by 8.
        EXPECT_EQ(ident_result.audio_byte_rate, 48000);
        EXPECT_DOUBLE_EQ(ident_result.duration, 10.0);
        EXPECT_EQ(ident_result.data_rate, int32_t(ts.size() / 10));
        EXPECT_TRUE(ident_result.has_video_codec_id);
        EXPECT_STREQ(fourcc_text(ident_result.video_codec_id), "avc1");
        EXPECT_TRUE(ident_result.has_audio_codec_id);
        EXPECT_STREQ(fourcc_text(ident_result.audio_codec_id), "ac-3");
    }
}

// Recognition needs a sync byte at each packet period from offset 0. Two whole packets suffice,
// even with a cut third after them, but one packet does not. One byte added in front, or one
// removed, breaks the period.
TEST(TransportStream, RecognisedOnlyBySyncBytesAtThePeriodFromTheStart) {
    Bytes null_packet = ts_packet(kNullPid, false, zeros(184));
    Bytes five = null_packet + null_packet + null_packet + null_packet + null_packet;
    Bytes broken = five;
    // Offset 3 * 188 is the fourth packet's sync byte.
    broken[3 * 188] = 0x48;
    Bytes random_bytes;
    for (int i = 0; i < 2000; ++i) random_bytes += char(i == 0 ? 0x47 : (i * 7919) % 251);
    const struct {
        const char* what;
        Bytes contents;
        bool recognised;
    } cases[] = {
        {"five packets", five, true},
        {"two packets", null_packet + null_packet, true},
        {"one packet", null_packet, false},
        {"two packets and a cut one", null_packet + null_packet + null_packet.substr(0, 100), true},
        {"a sync byte missing in the fourth packet", broken, false},
        {"one byte before the first packet", "\x47" + five, false},
        {"the packets cut by a byte", five.substr(1), false},
        {"a sync byte and then other data", random_bytes, false},
        {"M2TS", relayout(five, 192), true},
        {"M2TS without its time codes", relayout(five, 192).substr(4), false},
        {"204-byte packets", relayout(five, 204), true},
    };
    for (const auto& c : cases) EXPECT_EQ(identify(c.contents), c.recognised) << c.what;

    // The driver reports a recognised file with the format's own lines.
    TempFile file(program(2 * kSecond), "clip.ts");
    RunResult run = run_driver({file.path()});
    EXPECT_NE(run.output.find(" File Format:  MPEG-2 Transport Stream\n"
                              "      Author:  Moving Picture Experts Group\n"
                              "    Web Site:  https://www.mpeg.org\n"
                              "\n"
                              "     Content:  Video and Audio\n"
                              "    Duration:  2.000 sec\n"),
              std::string::npos)
        << run.output;
}

// The duration comes from the first and last PCR of the PCR PID. Without one in the end window, it
// comes from the first and last video PTS instead.
TEST(TransportStream, PlayTimeFromClockReferencesElseTimeStamps) {
    // The 33-bit clock wraps between the first and the last reference.
    const int64_t wrap = (int64_t(1) << 33) * 300;
    Bytes wrapped = pat() + pmt(kVideoPid, {{0x1B, kVideoPid, ""}}) +
                    ts_packet(kVideoPid, true, pes(0xE0, 0, kSps), wrap - kSecond) +
                    ts_packet(kVideoPid, false, "", 2 * kSecond);
    ASSERT_TRUE(identify(wrapped));
    EXPECT_DOUBLE_EQ(ident_result.duration, 3.0);

    // A program without a clock reference PID: the video's time stamps.
    Bytes stamped = pat() + pmt(kNullPid, {{0x1B, kVideoPid, ""}, {0x81, kAudioPid, ""}}) +
                    ts_packet(kVideoPid, true, pes(0xE0, 90000, kSps)) +
                    ts_packet(kAudioPid, true, pes(0xC0, 45000, kAc3)) +
                    ts_packet(kAudioPid, true, pes(0xC0, 9 * 90000, kAc3)) +
                    ts_packet(kVideoPid, true, pes(0xE0, 5 * 90000, zeros(20))) +
                    ts_packet(kNullPid, false, zeros(184));
    ASSERT_TRUE(identify(stamped));
    EXPECT_DOUBLE_EQ(ident_result.duration, 4.0);

    // Without a clock reference in the end window, the video's time stamps.
    Bytes late = pat() + pmt(kVideoPid, {{0x1B, kVideoPid, ""}}) +
                 ts_packet(kVideoPid, true, pes(0xE0, 90000, kSps), kSecond);
    // 1500 fillers take 282000 bytes, which leaves the only PCR outside the end window, so the
    // video PTS from 1 s to 7 s give 6 s.
    for (int i = 0; i < 1500; ++i) late += ts_packet(kNullPid, false, zeros(184));
    late += ts_packet(kVideoPid, true, pes(0xE0, 7 * 90000, zeros(20)));
    ASSERT_TRUE(identify(late));
    EXPECT_DOUBLE_EQ(ident_result.duration, 6.0);

    // The last clock reference must lie in the window read at the end: one
    // behind 300 KB of other packets is not seen, one behind 200 KB is.
    for (int fillers : {1600, 1100}) {
        Bytes ts = program(5 * kSecond, 0);
        for (int i = 0; i < fillers; ++i) ts += ts_packet(kNullPid, false, zeros(184));
        ASSERT_TRUE(identify(ts));
        EXPECT_DOUBLE_EQ(ident_result.duration, fillers == 1100 ? 5.0 : 0.0) << fillers;
    }
}

// Each row is a PMT with no PES data behind it. The codec id comes from the stream type, from a
// registration in the stream's or the program's loop, or from a DVB descriptor tag. Rows with a
// WAVE tag expect that number as the id, not a four-character code. Where several streams of a
// kind are listed, the first gives the id.
TEST(TransportStream, StreamTypesRegistrationsAndDescriptors) {
    const struct {
        const char* what;
        std::vector<Es> streams;
        Bytes program_descriptors;
        const char* video;  // codec id text, or null
        const char* audio;
        uint32_t audio_tag;  // a WAVE format tag instead of a text
    } cases[] = {
        {"MPEG-2 video and MPEG audio", {{0x02, kVideoPid, ""}, {0x04, kAudioPid, ""}}, "", "MPG2", nullptr, 0x0050},
        {"DVB AC-3 by its descriptor", {{0x06, kAudioPid, bytes({0x6A, 1, 0})}}, "", nullptr, "ac-3", 0},
        {"E-AC-3 by its registration", {{0x06, kAudioPid, registration("EAC3")}}, "", nullptr, "ec-3", 0},
        {"HEVC by its registration", {{0x06, kVideoPid, registration("HEVC")}}, "", "hvc1", nullptr, 0},
        {"private data without a known descriptor", {{0x06, kAudioPid, bytes({0x59, 0})}}, "", nullptr, nullptr, 0},
        {"Blu-ray DTS under the program's registration", {{0x82, kAudioPid, ""}}, registration("HDMV"), nullptr,
         "dtsc", 0},
        {"0x82 without a registration, as muxers write DTS", {{0x82, kAudioPid, ""}}, "", nullptr, "dtsc", 0},
        {"Blu-ray LPCM has no codec entry", {{0x80, kAudioPid, ""}}, registration("HDMV"), nullptr, nullptr, 0},
        {"the first stream of each kind", {{0x1B, kVideoPid, ""}, {0x24, 0x102, ""}, {0x0F, kAudioPid, ""},
                                           {0x81, 0x103, ""}}, "", "avc1", "mp4a", 0},
        {"LATM audio", {{0x11, kAudioPid, ""}}, "", nullptr, nullptr, 0x1602},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(identify(pat() + pmt(kNullPid, c.streams, c.program_descriptors)));
        // has_video_codec_id is checked both ways: set when an id is expected, and clear when none
        // is.
        EXPECT_EQ(bool(ident_result.has_video_codec_id), c.video != nullptr);
        if (c.video) {
            EXPECT_STREQ(fourcc_text(ident_result.video_codec_id), c.video);
        }
        EXPECT_EQ(bool(ident_result.has_audio_codec_id), c.audio != nullptr || c.audio_tag != 0);
        if (c.audio) {
            EXPECT_STREQ(fourcc_text(ident_result.audio_codec_id), c.audio);
        }
        if (c.audio_tag) {
            EXPECT_EQ(ident_result.audio_codec_id, c.audio_tag);
        }
    }
    // A stream type the table names as audio without a codec entry still
    // makes the content.
    ASSERT_TRUE(identify(pat() + pmt(kNullPid, {{0x80, kAudioPid, ""}}, registration("HDMV"))));
    EXPECT_TRUE(ident_result.has_audio);
}

TEST(TransportStream, TablesAcrossPacketsAndHostileSizes) {
    // A program map table longer than a packet is gathered from two.
    Bytes long_pmt = pmt_section(kNullPid, {{0x1B, kVideoPid, Bytes(200, '\0').replace(0, 2, bytes({0x7F, 198}))},
                                            {0x0F, kAudioPid, ""}});
    Bytes split = pat() + ts_packet(kPmtPid, true, long_pmt.substr(0, 184)) +
                  ts_packet(kPmtPid, false, long_pmt.substr(184)) + ts_packet(kNullPid, false, zeros(184));
    ASSERT_TRUE(identify(split));
    EXPECT_TRUE(ident_result.has_video);
    EXPECT_TRUE(ident_result.has_audio);

    // Counting the pointer byte, offset 2 of a built section is the section length, 11 the program
    // info length, and 16 the first stream's ES info length.
    Bytes good_pmt = pmt_section(kVideoPid, {{0x1B, kVideoPid, ""}});
    // Overwrites bytes at an offset in a copy of a built section.
    auto with = [](Bytes b, size_t at, const Bytes& value) { return b.replace(at, value.size(), value); };
    const struct {
        const char* what;
        Bytes contents;
    } cases[] = {
        {"PAT section longer than any table", ts_packet(0, true, with(section(0, 1, be32(0x0001F000)), 2, bytes({0xBF, 0xFF})))},
        {"PAT pointer beyond the packet", ts_packet(0, true, bytes({0xF0}) + zeros(183))},
        {"PMT program info beyond the section", pat() + ts_packet(kPmtPid, true, with(good_pmt, 11, bytes({0xFF, 0xFF})))},
        {"PMT stream info beyond the section", pat() + ts_packet(kPmtPid, true, with(good_pmt, 16, bytes({0xFF, 0xFF})))},
        {"descriptor longer than its loop", pat() + pmt(kNullPid, {{0x06, kAudioPid, bytes({0x05, 0xFF, 'A', 'C'})}})},
        {"adaptation field longer than the packet", pat() + pmt(kVideoPid, {{0x1B, kVideoPid, ""}}) +
                                                        bytes({0x47, 0x41, 0x00, 0x30, 0xFF}) + zeros(183)},
        {"PES header longer than its packet", pat() + pmt(kVideoPid, {{0x1B, kVideoPid, ""}}) +
                                                  ts_packet(kVideoPid, true, bytes({0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0xF0}))},
        {"a table cut off by the end of the file", (pat() + pmt(kVideoPid, {{0x1B, kVideoPid, ""}})).substr(0, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A filler packet is added so that two sync bytes are always present. The file must then
        // still be recognised, while the bad size yields no width and no duration.
        Bytes contents = c.contents + ts_packet(kNullPid, false, zeros(184));
        EXPECT_TRUE(identify(contents));
        EXPECT_EQ(ident_result.width, 0);
        EXPECT_EQ(ident_result.duration, 0);
    }
}

// The ids map turns ffprobe's codec name into the expected id. A leading 0 marks a WAVE tag, which
// is compared as a number.
TEST(TransportStream, RealFilesMatchProbe) {
    // The codec identifier each of ffprobe's codec names is reported by.
    const std::map<std::string, std::string> ids = {
        {"mpeg2video", "MPG2"}, {"h264", "avc1"}, {"hevc", "hvc1"},  {"mp2", "0x0050"},
        {"mp3", "0x0055"},      {"aac", "mp4a"},  {"ac3", "ac-3"}, {"eac3", "ec-3"},
        {"dts", "dtsc"}, {"aac_latm", "0x1602"}};
    for (const char* name : {"ts_mpeg2_mp2.ts", "ts_h264_aac.ts", "ts_hevc_ac3.ts", "ts_aac_latm.ts", "ts_dts.ts",
                             "m2ts_h264_eac3.m2ts",
                             "gst_h264_mp3.m2ts", "gst_hevc_aac.ts"}) {
        SCOPED_TRACE(name);
        std::string base(name);
        Fields probe = probe_of(name);
        ASSERT_FALSE(probe.empty());
        FILE* file = fopen(test_data(name).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        bool recognised = identify_transport_stream(file, &ident_result);
        fclose(file);
        ASSERT_TRUE(recognised);
        EXPECT_STREQ(ident_result.format.name, base.find(".m2ts") != std::string::npos
                                                   ? "MPEG-2 Transport Stream (M2TS)"
                                                   : "MPEG-2 Transport Stream");
        // The clock references run from the first packet sent to the last;
        // ffprobe counts to the end of the last frame shown, a few frames
        // later in these one-second files.
        double duration = std::stod(probe["format.duration"]);
        EXPECT_LE(ident_result.duration, duration);
        EXPECT_GE(ident_result.duration, duration - 0.15);
        // data_rate is the file size over the computed duration, truncated to an integer.
        EXPECT_EQ(ident_result.data_rate, int32_t(std::stod(probe["format.size"]) / ident_result.duration));
        // Walks stream indexes until ffprobe's fields hold no codec_type for the next one.
        for (int i = 0; probe.count("streams.stream." + std::to_string(i) + ".codec_type"); ++i) {
            std::string s = "streams.stream." + std::to_string(i) + ".";
            // ids.at throws for a codec name missing from the map, which fails the test.
            std::string id = ids.at(probe[s + "codec_name"]);
            if (probe[s + "codec_type"] == "video") {
                EXPECT_TRUE(ident_result.has_video);
                EXPECT_EQ(ident_result.width, std::stoi(probe[s + "width"]));
                EXPECT_EQ(ident_result.height, std::stoi(probe[s + "height"]));
                EXPECT_NEAR(ident_result.frame_rate, ratio(probe[s + "r_frame_rate"]), 1e-6);
                EXPECT_STREQ(fourcc_text(ident_result.video_codec_id), id.c_str());
            } else {
                EXPECT_TRUE(ident_result.has_audio);
                EXPECT_EQ(ident_result.sample_rate, std::stoi(probe[s + "sample_rate"]));
                EXPECT_EQ(ident_result.channels, std::stoi(probe[s + "channels"]));
                if (id[0] == '0') {
                    EXPECT_EQ(ident_result.audio_codec_id, std::stoul(id, nullptr, 16));
                } else {
                    EXPECT_STREQ(fourcc_text(ident_result.audio_codec_id), id.c_str());
                }
                // AAC's ADTS and LATM headers carry no bit rate; the others' first
                // frame gives the stream's constant rate.
                int32_t expected_rate = id == "mp4a" || id == "0x1602" ? 0 : std::stoi(probe[s + "bit_rate"]) / 8;
                EXPECT_EQ(ident_result.audio_byte_rate, expected_rate);
            }
        }
    }
}

}  // namespace
