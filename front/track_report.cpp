/*
 * Writes the Tracks section of the text report: a count line, one line per track, then every
 * chapter on a single line. Each track line gathers its items through one LineItems, so ", " falls
 * only between items, and the codec, video and audio helpers add to that same line. Texts taken
 * from the file pass through utf8_to_local before printing. The kind, the language, the title, the
 * flags, the codec, the kind's own properties, the duration and the bit rate always come in that
 * order.
 */
#include "front/track_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "front/report.h"
#include "model/meta_text.h"
#include "model/tracks.h"

const char* track_kind_name(int kind) {
    switch (kind) {
        case kTrackVideo: return "video";
        case kTrackAudio: return "audio";
        case kTrackSubtitle: return "subtitle";
        default: return "data";
    }
}

// Counts a value as given only when it is positive and finite, so 0, negatives, NaN and infinity
// are left out.
static bool present(double value) { return value > 0 && std::isfinite(value); }

// Items of a line are separated by ", "; the first needs none.
struct LineItems {
    FILE* out;
    bool first = true;

    void start() {
        if (!first) fputs(", ", out);
        first = false;
    }
};

// A text of the file (UTF-8 in the record) in the report's code page.
static void write_file_text(FILE* out, const char* text) {
    char* local = utf8_to_local(text);
    fputs(local ? local : "", out);
    free(local);
}

void write_clock_time(FILE* out, double seconds) {
    // A negative, NaN or infinite time prints as "0:00:00.000".
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounds to whole milliseconds. For example, 65.2504 s gives 65250.9, floored to 65250, which
    // prints as "0:01:05.250".
    double millis = std::floor(seconds * 1000 + 0.5);
    // The clamp keeps the conversion to int64_t within range for huge times.
    if (millis >= 9.2e18) millis = 9.2e18;
    int64_t total = int64_t(millis);
    fprintf(out, "%" PRId64 ":%02d:%02d.%03d", total / 3600000, int(total / 60000 % 60), int(total / 1000 % 60),
            int(total % 1000));
}

static void write_codec(LineItems* items, const TrackInfo& track) {
    FormatInfo codec;
    bool described = describe_track_codec(track, &codec);
    // The item is left out only when there is no database name, no section and no codec text.
    if (!described && !track.codec_section && !track.codec_text[0]) return;
    items->start();
    if (described) fputs(codec.name, items->out);
    // With a section, the id is shown in quotes when it is printable, else in hex: four digits for
    // audio, eight otherwise. The codec text is used only when there is no section. Parentheses
    // appear only after a name.
    if (track.codec_section) {
        if (described) fputs(" (", items->out);
        if (is_printable_fourcc(track.codec_id))
            fprintf(items->out, "\"%s\"", fourcc_text(track.codec_id));
        else
            fprintf(items->out, track.kind == kTrackAudio ? "0x%04lX" : "0x%08lX", (unsigned long)track.codec_id);
        if (described) fputs(")", items->out);
    } else if (track.codec_text[0]) {
        if (described) fputs(" ", items->out);
        fprintf(items->out, "%s%s%s", described ? "(" : "", track.codec_text, described ? ")" : "");
    }
}

static void write_video_items(LineItems* items, const TrackInfo& t) {
    FILE* out = items->out;
    if (t.width > 0 && t.height > 0) {
        items->start();
        fprintf(out, "%d x %d", t.width, t.height);
    }
    if (present(t.frame_rate)) {
        items->start();
        write_frame_rate(out, t.frame_rate);
    }
    if (t.dar_num > 0 && t.dar_den > 0) {
        items->start();
        fprintf(out, "%d:%d", t.dar_num, t.dar_den);
    }
    if (t.bit_depth > 0) {
        items->start();
        fprintf(out, "%d bit", t.bit_depth);
    }
    if (t.scan != kScanUnknown) {
        items->start();
        fputs(t.scan == kScanInterlaced ? "interlaced" : "progressive", out);
    }
    const char* colour[4] = {colour_primaries_name(t.colour_primaries), colour_transfer_name(t.colour_transfer),
                             colour_matrix_name(t.colour_matrix), colour_range_name(t.colour_range)};
    if (colour[0] || colour[1] || colour[2] || colour[3]) {
        items->start();
        fputs("colour ", out);
        // The four colour names are joined by "/", with "-" standing for any that has no name.
        for (int i = 0; i < 4; ++i) fprintf(out, "%s%s", i ? "/" : "", colour[i] ? colour[i] : "-");
    }
    uint8_t hdr = track_hdr_flags(t);
    static const struct {
        uint8_t flag;
        const char* name;
    } kHdrNames[] = {{kHdr10, "HDR10"}, {kHdr10Plus, "HDR10+"}, {kHlg, "HLG"}, {kDolbyVision, "Dolby Vision"}};
    for (const auto& kind : kHdrNames) {
        if (!(hdr & kind.flag)) continue;
        items->start();
        fputs(kind.name, out);
        // Profile and level are added only to the Dolby Vision item, and only when the track has
        // that record.
        if (kind.flag == kDolbyVision && t.has_dolby_vision)
            fprintf(out, " profile %d level %d", t.dolby_vision.profile, t.dolby_vision.level);
    }
    if (t.has_mastering) {
        items->start();
        fprintf(out, "mastering %g-%g cd/m2", t.mastering.min_luminance, t.mastering.max_luminance);
    }
    if (t.has_content_light) {
        items->start();
        fprintf(out, "MaxCLL %d, MaxFALL %d", t.max_cll, t.max_fall);
    }
}

static void write_audio_items(LineItems* items, const TrackInfo& t) {
    FILE* out = items->out;
    if (t.sample_rate > 0) {
        items->start();
        fprintf(out, "%d Hz", t.sample_rate);
    }
    // A named channel layout takes the place of the bare channel count.
    const char* layout = channel_layout_name(t.channel_mask);
    if (layout) {
        items->start();
        fputs(layout, out);
    } else if (t.channels > 0) {
        items->start();
        fprintf(out, t.channels == 1 ? "%d channel" : "%d channels", t.channels);
    }
    if (t.bits_per_sample > 0) {
        items->start();
        fprintf(out, "%d bit", t.bits_per_sample);
    }
}

static void write_track_line(FILE* out, int32_t number, const TrackInfo& t) {
    char label[32];
    snprintf(label, sizeof label, "Track %d", number);
    // The label is right-aligned in twelve columns, so "Track 1" becomes "     Track 1:  ".
    fprintf(out, "%12s:  ", label);
    LineItems items{out};
    // The kind opens the line, and the id joins it in the same item with no comma between.
    items.start();
    fputs(track_kind_name(t.kind), out);
    if (t.has_id) fprintf(out, " #%" PRId64, t.id);
    if (t.language[0]) {
        items.start();
        write_file_text(out, t.language);
    }
    if (t.title[0]) {
        items.start();
        fputs("\"", out);
        write_file_text(out, t.title);
        fputs("\"", out);
    }
    // A flag is printed only when it is exactly 1.
    if (t.default_flag == 1) {
        items.start();
        fputs("default", out);
    }
    if (t.forced_flag == 1) {
        items.start();
        fputs("forced", out);
    }
    write_codec(&items, t);
    if (t.kind == kTrackVideo) write_video_items(&items, t);
    if (t.kind == kTrackAudio) write_audio_items(&items, t);
    if (present(t.duration)) {
        items.start();
        write_duration(out, t.duration);
    }
    if (present(t.bit_rate_kbps)) {
        items.start();
        fprintf(out, "%0.1f kbps", t.bit_rate_kbps);
    }
    fputs("\n", out);
}

void write_track_section(FILE* out, const IdentResult& r) {
    fprintf(out, "\n      Tracks:  %d\n", r.track_count);
    // Tracks are numbered from 1 in the report.
    for (int32_t i = 0; i < r.track_count; ++i) write_track_line(out, i + 1, r.tracks[i]);
    // With no chapters, nothing follows the track lines.
    if (r.chapter_count == 0) return;
    fprintf(out, "    Chapters:  %d", r.chapter_count);
    for (int32_t i = 0; i < r.chapter_count; ++i) {
        const ChapterInfo& c = r.chapters[i];
        // The first chapter opens the parenthesis and later ones follow "; ". The ")" at the end
        // closes the list, which is only reached when there is at least one chapter.
        fputs(i ? "; " : " (", out);
        write_clock_time(out, c.start);
        // A negative end means no end is given, so only the start is shown.
        if (c.end >= 0) {
            fputs("-", out);
            write_clock_time(out, c.end);
        }
        if (c.title[0]) {
            fputs(" \"", out);
            write_file_text(out, c.title);
            fputs("\"", out);
        }
    }
    fputs(")\n", out);
}
