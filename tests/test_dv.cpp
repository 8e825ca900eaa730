// Raw DV identifier: crafted DIF sequences for the signature, the system and
// kind, the aspect ratio, the audio source pack, and the play time from the
// file's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "containers/dv.h"
#include "tests/support.h"

namespace {

struct Header {
    bool dsf = true;        // 625/50
    int apt = 0;
    int stype = 0;          // video STYPE of the VAUX source pack
    bool fifty = true;      // its 50/60 flag
    int disp = 0;           // aspect of the source control pack
    int smp = 0;            // sample rate of the audio source pack (0 48 kHz)
    int qu = 0;             // quantisation (0 16-bit)
    int audio_stype = 0;
    int mode = 0;
    bool audio_in_odd = false;  // the audio source pack in the second sequence only
};

// Two DIF sequences: each block's ID carries its section type, the sequence
// number and block number; the packs sit where a writer puts them.
Bytes dv_sequences(const Header& h) {
    Bytes d(2 * 150 * 80, '\xFF');
    for (int seq = 0; seq < 2; ++seq) {
        for (int b = 0; b < 150; ++b) {
            int section = b == 0 ? 0 : b < 3 ? 1 : b < 6 ? 2 : (b - 6) % 16 == 0 ? 3 : 4;
            size_t at = size_t(seq * 150 + b) * 80;
            d[at] = char(section << 5 | (section == 0 || section == 1 ? 0x1F : 0x16));
            d[at + 1] = char(seq << 4 | 0x07);
            d[at + 2] = 0;
        }
    }
    d[3] = char((h.dsf ? 0x80 : 0x00) | 0x3F);
    d[4] = char(0xF8 | h.apt);
    Bytes vs = bytes({0x60, 0xFF, 0xFF, 0xC0 | (h.fifty ? 0x20 : 0) | h.stype, 0xFF});
    Bytes vsc = bytes({0x61, 0x3F, 0xC8 | h.disp, 0xFC, 0xFF});
    d.replace(5 * 80 + 48, 5, vs);
    d.replace(5 * 80 + 53, 5, vsc);
    Bytes as = bytes({0x50, 0xD8, h.mode, 0xC0 | (h.fifty ? 0x20 : 0) | h.audio_stype, 0x80 | h.smp << 3 | h.qu});
    d.replace(h.audio_in_odd ? 12000 + 6 * 80 + 3 : 6 * 80 + 3 * 16 * 80 + 3, 5, as);
    return d;
}

using Identified = IdentifiedBy<identify_dv>;

// The first seven blocks, in their sections and of sequence 0, make the
// signature; a file shorter than them is no DV file.
TEST(Dv, Signature) {
    Bytes good = dv_sequences(Header());
    Bytes second_sequence = good;
    second_sequence[1] = 0x17;
    Bytes vaux_as_video = good;
    vaux_as_video[4 * 80] = char(0x96);
    Bytes no_zero_bit = good;
    no_zero_bit[3] = char(0xFF);
    const std::pair<Bytes, bool> cases[] = {
        {good, true},
        {good.substr(0, 560), true},
        {good.substr(0, 559), false},
        {second_sequence, false},
        {vaux_as_video, false},
        {no_zero_bit, false},
        {zeros(4) + good, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Identified(c.first).recognised, c.second);
}

// The header block's DSF and APT with the VAUX source pack's STYPE: the
// picture, rate, kind and codec.
TEST(Dv, SystemAndKind) {
    const struct {
        bool dsf;
        int apt;
        int stype;
        bool fifty;
        int32_t width, height;
        double rate;
        uint32_t codec;
        const char* note;
    } cases[] = {
        {false, 0, 0x00, false, 720, 480, 30000 / 1001.0, make_fourcc('d', 'v', 'c', ' '), "  525/60, DV25, 4:3\n"},
        {true, 0, 0x00, true, 720, 576, 25, make_fourcc('d', 'v', 'c', 'p'), "  625/50, DV25, 4:3\n"},
        {true, 1, 0x00, true, 720, 576, 25, make_fourcc('d', 'v', 'p', 'p'), "  625/50, DVCPRO, 4:3\n"},
        {false, 0, 0x00, true, 720, 576, 25, make_fourcc('d', 'v', 'c', 'p'), "  625/50, DV25, 4:3\n"},
        {true, 0, 0x04, true, 720, 576, 25, make_fourcc('d', 'v', '5', 'p'), "  625/50, DVCPRO50, 4:3\n"},
        {false, 1, 0x04, false, 720, 480, 30000 / 1001.0, make_fourcc('d', 'v', '5', 'n'),
         "  525/60, DVCPRO50, 4:3\n"},
        {false, 1, 0x14, false, 1280, 1080, 30000 / 1001.0, make_fourcc('d', 'v', 'h', '6'),
         "  525/60, DVCPRO HD 1080i, 4:3\n"},
        {true, 1, 0x18, true, 960, 720, 50, make_fourcc('d', 'v', 'h', 'q'), "  625/50, DVCPRO HD 720p, 4:3\n"},
        // No such kind: no picture, and the notes begin with the sound.
        {true, 0, 0x1F, true, 0, 0, 0, 0, "  Sound: 48000 Hz, 16-bit, 1 stereo pair, audio mode 0\n"},
    };
    for (const auto& c : cases) {
        Header h;
        h.dsf = c.dsf;
        h.apt = c.apt;
        h.stype = c.stype;
        h.fifty = c.fifty;
        Identified dv(dv_sequences(h));
        ASSERT_TRUE(dv.recognised);
        SCOPED_TRACE(c.note);
        EXPECT_EQ(dv.record.width, c.width);
        EXPECT_EQ(dv.record.height, c.height);
        EXPECT_DOUBLE_EQ(dv.record.frame_rate, c.rate);
        EXPECT_EQ(dv.record.video_codec_id, c.codec);
        std::string notes = dv.record.format.notes;
        EXPECT_EQ(notes.substr(0, notes.find('\n') + 1), c.note);
    }
}

// DISP 2 is 16:9; DISP 7 is 16:9 only in consumer DV (APT 0).
TEST(Dv, AspectRatio) {
    const struct {
        int disp, apt;
        const char* note;
    } cases[] = {
        {0, 0, "  625/50, DV25, 4:3\n"},
        {2, 0, "  625/50, DV25, 16:9\n"},
        {7, 0, "  625/50, DV25, 16:9\n"},
        {7, 1, "  625/50, DVCPRO, 4:3\n"},
    };
    for (const auto& c : cases) {
        Header h;
        h.disp = c.disp;
        h.apt = c.apt;
        std::string notes = Identified(dv_sequences(h)).record.format.notes;
        EXPECT_EQ(notes.substr(0, notes.find('\n') + 1), c.note);
    }
}

// The audio source pack: rate, quantisation, stereo pairs; an audio mode
// of 0xF or a missing pack leaves the file without sound.
TEST(Dv, AudioSourcePack) {
    const struct {
        Header h;
        int32_t rate;
        const char* note;
    } cases[] = {
        {Header(), 48000, "  Sound: 48000 Hz, 16-bit, 1 stereo pair, audio mode 0\n"},
        {[] { Header h; h.smp = 1; return h; }(), 44100, "  Sound: 44100 Hz, 16-bit, 1 stereo pair, audio mode 0\n"},
        {[] { Header h; h.smp = 2; h.qu = 1; h.mode = 2; return h; }(), 32000,
         "  Sound: 32000 Hz, 12-bit, 2 stereo pairs, audio mode 2\n"},
        {[] { Header h; h.audio_stype = 3; return h; }(), 48000,
         "  Sound: 48000 Hz, 16-bit, 4 stereo pairs, audio mode 0\n"},
        {[] { Header h; h.audio_in_odd = true; return h; }(), 48000,
         "  Sound: 48000 Hz, 16-bit, 1 stereo pair, audio mode 0\n"},
        {[] { Header h; h.mode = 0x0F; return h; }(), 0, ""},
        {[] { Header h; h.smp = 3; return h; }(), 0, ""},
    };
    for (const auto& c : cases) {
        Identified dv(dv_sequences(c.h));
        EXPECT_EQ(dv.record.sample_rate, c.rate);
        EXPECT_EQ(dv.record.has_audio, c.rate != 0);
        std::string notes = dv.record.format.notes;
        size_t line = notes.find('\n') + 1;
        EXPECT_EQ(notes.substr(line), c.note);
    }
}

// The play time is the count of whole frames in the file: a 1 GB file
// (sparse) costs the same reading as a small one.
TEST(Dv, DurationFromTheSize) {
    const struct {
        bool dsf;
        int64_t size;
        const char* duration;
    } cases[] = {
        {true, 144000 * 10, "0.400 sec"},
        {true, 144000 * 10 + 143999, "0.400 sec"},
        {false, 120000 * 3, "0.100 sec"},
        {true, int64_t(144000) * 7000, "4 min 40 sec"},
    };
    for (const auto& c : cases) {
        Header h;
        h.dsf = c.dsf;
        h.fifty = c.dsf;
        TempFile file(dv_sequences(h), "tape.dv");
        ASSERT_TRUE(set_file_size(file.path(), c.size));
        Report report = parse_report(run_driver({file.path()}).output);
        EXPECT_EQ(report.fields["File Format"], "Digital Video (DV)");
        EXPECT_EQ(report.fields["Duration"], c.duration);
    }
    // Less than one frame: no play time.
    EXPECT_EQ(Identified(dv_sequences(Header())).record.duration, 0);
}

}  // namespace
