/*
 * Fills the record's format names, codec keys, duration and data rate, and fits wide or
 * floating-point values into its signed 32-bit fields, with 0 for anything out of range.
 * set_duration passes the file's length to set_data_rate, which divides it by the duration and
 * truncates through truncate_to_int32. The codec setters store the key first and then have
 * lookup_codec fill the description from the codec database.
 */
#include "model/record_fill.h"

#include <cmath>

#include "model/codec_db.h"
#include "platform/platform.h"

void set_format(IdentResult* record, const FormatNames& names) {
    copy_text(record->format.name, names.name, 64);
    copy_text(record->format.short_name, names.short_name, 16);
    copy_text(record->format.author, names.author, 64);
    copy_text(record->format.web_site, names.web_site, 255);
}

// A null section returns before the has-id flag is set, so the record keeps whatever codec it
// held.
void set_video_codec(IdentResult* record, CodecKey key) {
    if (!key.section) return;
    record->has_video_codec_id = 1;
    record->video_codec_id = key.code;
    record->video_codec_section = key.section;
    lookup_codec(key.section, key.code, &record->video_codec);
}

void set_audio_codec(IdentResult* record, CodecKey key) {
    if (!key.section) return;
    record->has_audio_codec_id = 1;
    record->audio_codec_id = key.code;
    record->audio_codec_section = key.section;
    lookup_codec(key.section, key.code, &record->audio_codec);
}

void set_data_rate(IdentResult* record, int64_t length) {
    if (record->duration > 0 && length > 0)
        record->data_rate = truncate_to_int32(double(length) / record->duration);
}

void set_duration(FILE* file, IdentResult* record, double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return;
    record->duration = seconds;
    set_data_rate(record, file_length(file));
}

// Example: 3000000000 is above INT32_MAX (2147483647) and gives 0.
int32_t fit_int32(uint64_t value) {
    return value <= uint64_t(INT32_MAX) ? int32_t(value) : 0;
}

int32_t truncate_to_int32(double value) {
    // The negated test also rejects NaN and anything below 1, so 0.7 gives 0; 2147483648.0 is the
    // first value past INT32_MAX.
    if (!(value >= 1) || value >= 2147483648.0) return 0;
    return int32_t(value);
}

int32_t round_to_int32(double value) {
    // Below 2147483647.5, adding 0.5 and flooring gives at most INT32_MAX; for example,
    // 2147483647.4 gives 2147483647 and 2.5 gives 3.
    if (!std::isfinite(value) || value <= 0 || value >= 2147483647.5) return 0;
    return int32_t(std::floor(value + 0.5));
}
