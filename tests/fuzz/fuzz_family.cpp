// Fuzz target for one family of identifiers: the fuzzer's bytes are read
// from memory (fmemopen), offered to the family's identifiers directly in
// the chain's order, and the record each leaves is written as the report,
// the Tracks section and the JSON track lists, then released. The family is
// chosen at build time by REELKIT_FUZZ_FAMILY_*; one executable per family
// keeps each fast and its coverage its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/aiff.h"
#include "containers/amr.h"
#include "containers/ape.h"
#include "containers/asf.h"
#include "containers/au.h"
#include "containers/avi.h"
#include "containers/caf.h"
#include "containers/dsd.h"
#include "containers/dv.h"
#include "containers/flac.h"
#include "containers/flv.h"
#include "containers/ivf.h"
#include "containers/matroska.h"
#include "containers/musepack.h"
#include "containers/mxf.h"
#include "containers/ogg.h"
#include "containers/quicktime.h"
#include "containers/realmedia.h"
#include "containers/tta.h"
#include "containers/wave.h"
#include "containers/wave64.h"
#include "containers/wavpack.h"
#include "containers/y4m.h"
#include "front/driver.h"
#include "front/track_json.h"
#include "front/track_report.h"
#include "model/codec_db.h"
#include "model/ident_record.h"
#include "mpeg/audio_file.h"
#include "mpeg/mpeg.h"
#include "mpeg/raw_video.h"
#include "mpeg/transport_stream.h"
#include "platform/platform.h"

namespace {

using Identifier = bool (*)(FILE*, IdentResult*);

// The chain's defaults for the identifiers that take settings.
[[maybe_unused]] bool quicktime_default(FILE* file, IdentResult* record) {
    return identify_quicktime(file, record, default_chain_settings().atom_limit);
}

[[maybe_unused]] bool mpeg_default(FILE* file, IdentResult* record) {
    ChainSettings s = default_chain_settings();
    return identify_mpeg(file, record, s.embedded_limit, s.end_budget) != kMpegNone;
}

const Identifier kFamily[] = {
#if defined(REELKIT_FUZZ_FAMILY_RIFF)
    identify_avi, identify_asf, identify_realmedia,
#elif defined(REELKIT_FUZZ_FAMILY_QUICKTIME)
    quicktime_default,
#elif defined(REELKIT_FUZZ_FAMILY_MPEG)
    mpeg_default, identify_ivf, identify_y4m, identify_raw_video,
#elif defined(REELKIT_FUZZ_FAMILY_TS)
    identify_transport_stream,
#elif defined(REELKIT_FUZZ_FAMILY_MATROSKA)
    identify_matroska,
#elif defined(REELKIT_FUZZ_FAMILY_OGG_FLV)
    identify_ogg, identify_flv,
#elif defined(REELKIT_FUZZ_FAMILY_AUDIO)
    identify_wave, identify_aiff, identify_flac, identify_audio_file, identify_caf,
    identify_wave64, identify_wavpack, identify_ape, identify_musepack, identify_tta,
    identify_dsd, identify_au, identify_amr,
#elif defined(REELKIT_FUZZ_FAMILY_MXF_DV)
    identify_mxf, identify_dv,
#else
#error "define one REELKIT_FUZZ_FAMILY_*"
#endif
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Lookups come from the shipped database, loaded once into memory.
    static const std::string program = std::string(REELKIT_SOURCE_DIR) + "/data/reelkit";
    program_path = program.c_str();
    if (!load_codec_database()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = fopen("/dev/null", "w");
    if (size == 0) return 0;  // the chain offers an empty file to none
    for (Identifier identify : kFamily) {
        FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (!file) abort();
        IdentResult record{};
        bool found = identify(file, &record);
        fclose(file);
        if (found) {
            write_outcome(sink, kRecognised, record);
            write_track_section(sink, record);
            // As the scanner writes them: bytes that are not UTF-8 replaced.
            std::string json;
            JsonWriter writer(&json);
            write_tracks(&writer, record);
            write_chapters(&writer, record);
            fputs(json.c_str(), sink);
        }
        clear_ident_result(&record);
        if (found) break;
    }
    return 0;
}
