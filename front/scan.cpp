#include "front/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "front/driver.h"
#include "front/json_entry.h"
#include "front/report.h"
#include "front/track_json.h"
#include "front/track_report.h"
#include "front/scan_index.h"
#include "model/codec_db.h"
#include "model/ident_record.h"
#include "model/tracks.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Entries in flight (handed to the workers or waiting to be written) per
// worker: enough to keep every worker busy while one slow file holds up the
// output, and a fixed bound on what the scan holds, however large the tree.
const size_t kWindowPerWorker = 16;
// Entries handed to the workers together, at most (and at most one per
// worker, so that a batch never waits for room in the window).
const size_t kMostBatch = 8;
const int kMostWorkers = 256;
// A worker spends most of a cold file's time waiting for the disk: several
// per processor keep enough reads in flight for a disk or a network share
// to stay busy, and cost nothing measurable when the files are in memory.
const unsigned kWorkersPerProcessor = 4;

// Progress shows after this long, and is redrawn at most this often.
const auto kProgressDelay = std::chrono::seconds(1);
const auto kProgressPeriod = std::chrono::milliseconds(200);
const size_t kProgressDirectoryChars = 60;

// ---------------------------------------------------------------------------
// Examining one file.

struct Examined : EntryFacts {
    FileStamp stamp;  // of the file as opened
};

FileStamp stamp_of(const EntryInfo& info) {
    FileStamp stamp;
    stamp.size = info.size;
    stamp.mtime_ns = info.mtime_ns;
    stamp.inode = int64_t(info.inode);
    return stamp;
}

EntryError entry_error(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::kNone: break;
        case OpenFailure::kCantOpen: return EntryError::kCantOpen;
        case OpenFailure::kNotRegular: return EntryError::kNotRegular;
        case OpenFailure::kLinkLoop: return EntryError::kLinkLoop;
    }
    return EntryError::kNone;
}

// Opens path for reading only when it names a regular file (a FIFO, socket
// or device is never opened, so it cannot hang the scan).
FILE* open_examined_file(const std::string& path, Examined* examined) {
    OpenFailure failure = OpenFailure::kNone;
    EntryInfo info;
    FILE* file = open_regular_file(path.c_str(), &failure, &info);
    if (!file) {
        examined->error = entry_error(failure);
        return nullptr;
    }
    examined->size = info.size;
    examined->stamp = stamp_of(info);
    return file;
}

Examined examine(const std::string& path, const ChainSettings& settings, IdentResult* record) {
    Examined examined;
    FILE* file = open_examined_file(path, &examined);
    if (!file) return examined;
    // The stream belongs to this thread alone: holding its lock for the
    // whole identification spares the byte-at-a-time readers a lock round
    // trip per byte.
    lock_stream(file);
    examined.outcome = identify_file(file, record, settings);
    unlock_stream(file);
    // The identifiers take a read error for the end of the file; the scan
    // reports the file as unread instead of showing what was collected.
    if (ferror(file)) examined.error = EntryError::kCantRead;
    fclose(file);
    return examined;
}

// ---------------------------------------------------------------------------
// Writing one entry.

struct ValueWriter {
    void (*write)(FILE*, double);
    double value;
};

std::string memory_text(void (*write)(FILE*, double), double value) {
    ValueWriter writer{write, value};
    return written_text(
        [](FILE* out, const void* context) {
            const ValueWriter* w = static_cast<const ValueWriter*>(context);
            w->write(out, w->value);
        },
        &writer);
}

// Control characters in a path would break the one-line-per-file output;
// they are written as a backslash and three octal digits.
std::string printable_path(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) {
            char code[5];
            snprintf(code, sizeof code, "\\%03o", c);
            out += code;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string codec_label(const FormatInfo& codec, uint8_t has_id, uint32_t id, bool audio) {
    if (codec.name[0]) return codec.name;
    std::string text = codec_id_text(id, audio);
    return has_id && is_printable_fourcc(id) ? "\"" + text + "\"" : text;
}

// What the track and chapter lists add to the one-line summary, short:
// "; audio: eng, ger 5.1; subtitles: eng, jpn (forced); HDR10; 3 chapters".
// Sound is listed only when it says more than the line already does (more
// than one track, a language, more than two channels).
std::string track_summary(const IdentResult& r) {
    std::string audio, subtitles;
    int audio_tracks = 0;
    bool audio_says_more = false;
    uint8_t hdr_flags = 0;
    for (int32_t i = 0; i < r.track_count; ++i) {
        const TrackInfo& t = r.tracks[i];
        if (t.kind == kTrackAudio) {
            ++audio_tracks;
            std::string item = t.language[0] ? t.language : "und";
            const char* layout = channel_layout_name(t.channel_mask);
            if (t.channels > 2) item += " " + std::string(layout ? layout : std::to_string(t.channels) + " ch");
            audio_says_more |= t.language[0] || t.channels > 2;
            audio += (audio.empty() ? "" : ", ") + item;
        } else if (t.kind == kTrackSubtitle) {
            std::string item = t.language[0] ? t.language : "und";
            if (t.forced_flag == 1) item += " (forced)";
            subtitles += (subtitles.empty() ? "" : ", ") + item;
        } else if (t.kind == kTrackVideo) {
            hdr_flags |= track_hdr_flags(t);
        }
    }
    std::string out;
    if (audio_tracks > 1 || audio_says_more) out += "; audio: " + audio;
    if (!subtitles.empty()) out += "; subtitles: " + subtitles;
    static const struct {
        uint8_t flag;
        const char* name;
    } kHdrNames[] = {{kHdr10, "HDR10"}, {kHdr10Plus, "HDR10+"}, {kHlg, "HLG"}, {kDolbyVision, "Dolby Vision"}};
    for (const auto& kind : kHdrNames) {
        if (hdr_flags & kind.flag) out += std::string("; ") + kind.name;
    }
    if (r.chapter_count > 0)
        out += "; " + std::to_string(r.chapter_count) + (r.chapter_count == 1 ? " chapter" : " chapters");
    return out;
}

std::string summary_entry(const std::string& path, const Examined& examined, const IdentResult& r) {
    std::string line = printable_path(path) + ": ";
    if (examined.error != EntryError::kNone) return line + error_text(examined.error, path) + "\n";
    if (examined.outcome == kEmptyFile) return line + "empty file\n";
    if (examined.outcome == kUnknownFormat) return line + "unknown\n";
    std::vector<std::string> items;
    items.push_back(r.format.name[0] ? r.format.name : "unknown");
    if (present(r.duration)) items.push_back(memory_text(write_duration, r.duration));
    if (r.has_video && r.width != 0 && r.height != 0)
        items.push_back(std::to_string(r.width) + " x " + std::to_string(r.height));
    if (r.has_video && present(r.frame_rate)) items.push_back(memory_text(write_frame_rate, r.frame_rate));
    if (has_codec_block(r.video_codec, r.has_video_codec_id))
        items.push_back(codec_label(r.video_codec, r.has_video_codec_id, r.video_codec_id, false));
    if (r.has_audio && r.sample_rate != 0) items.push_back(std::to_string(r.sample_rate) + " Hz");
    if (r.has_audio && r.audio_byte_rate != 0) items.push_back(audio_kbps_text(r.audio_byte_rate) + " kbps");
    if (r.has_audio && r.channels != 0) items.push_back(r.channels <= 1 ? "mono" : "stereo");
    if (has_codec_block(r.audio_codec, r.has_audio_codec_id))
        items.push_back(codec_label(r.audio_codec, r.has_audio_codec_id, r.audio_codec_id, true));
    for (size_t i = 0; i < items.size(); ++i) line += (i ? ", " : "") + items[i];
    return line + track_summary(r) + "\n";
}

// What reelkit-cli prints for the same file.
std::string report_entry(const std::string& path, const Examined& examined, const IdentResult& r) {
    if (examined.error != EntryError::kNone) return error_text(examined.error, path) + "\n";
    struct ReportParts {
        const std::string& path;
        const Examined& examined;
        const IdentResult& r;
    } parts{path, examined, r};
    return written_text(
        [](FILE* out, const void* context) {
            const ReportParts* p = static_cast<const ReportParts*>(context);
            write_file_name_line(out, p->path.c_str());
            write_outcome(out, p->examined.outcome, p->r);
        },
        &parts);
}

// ---------------------------------------------------------------------------
// The scan: the calling thread walks the paths and writes the entries in
// order; the workers examine the files.

struct Job {
    std::string path;
    EntryError walk_error = EntryError::kNone;  // found while walking: not examined
    bool done = false;
    bool failed = false;
    std::string output;
    // With an index: the row to write for a file examined without error.
    bool indexed = false;
    FileStamp stamp;
    IndexedEntry entry;
};

struct Scan {
    ScanOptions options;
    ChainSettings settings;
    FILE* out = nullptr;
    FILE* progress = nullptr;
    size_t window_limit = 0;

    std::mutex mutex;
    std::condition_variable work_ready;  // a job to take, or the walk is over
    std::condition_variable job_done;
    std::deque<Job> window;     // jobs not yet written, in order
    uint64_t first_in_window = 0;  // number of the job at the window's front
    uint64_t next_number = 0;      // number of the next job made
    uint64_t next_to_take = 0;     // number of the next job a worker takes
    bool walk_over = false;

    // Touched by the walking thread only.
    bool any_failed = false;
    bool first_written = false;
    uint64_t written = 0;
    std::string current_directory;
    Clock::time_point started = Clock::now();
    Clock::time_point progress_drawn;
    bool progress_shown = false;
    bool progress_enabled = false;
    std::vector<std::pair<uint64_t, uint64_t>> walk_ancestors;  // device, inode
    ScanIndex* index = nullptr;
    std::vector<std::string> roots;     // the paths walked, for finding removed files
    std::vector<std::string> unwalked;  // roots and directories that could not be read
    // Entries met by the walk and not yet in the window: they go in a few
    // at a time, with one lock and one round of wake-ups for all of them.
    std::vector<Job> pending;
    size_t batch = 1;
};

// The walk ends early once the index has failed.
bool stopped(const Scan* scan) { return scan->index && index_failed(scan->index, nullptr); }

// The entry of an examined file in all three forms, for its index row.
IndexedEntry indexed_entry(const std::string& path, const Examined& examined, const IdentResult& record) {
    IndexedEntry entry;
    entry.json = json_entry(path, examined, record);
    entry.summary = summary_entry(path, examined, record);
    entry.report = report_entry(path, examined, record);
    for (std::string* line : {&entry.json, &entry.summary})
        if (!line->empty() && line->back() == '\n') line->pop_back();
    return entry;
}

// The output of a file from its stored form (the JSON object and the
// summary are stored without their line feed).
std::string stored_output(const Scan& scan, const std::string& text) {
    return scan.options.output == ScanOutput::kReport ? text : text + "\n";
}

std::string removed_entry(const Scan& scan, const std::string& path) {
    switch (scan.options.output) {
        case ScanOutput::kJson: {
            Json j = Json::object();
            j["path"] = path;
            j["removed"] = true;
            return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        }
        case ScanOutput::kReport: return "File \"" + path + "\" is gone: removed from the index.\n";
        case ScanOutput::kFfprobe:
        case ScanOutput::kSummary: break;
    }
    return printable_path(path) + ": removed\n";
}

std::string entry_text(const Scan& scan, const std::string& path, const Examined& examined,
                       const IdentResult& record) {
    switch (scan.options.output) {
        case ScanOutput::kJson: return json_entry(path, examined, record);
        case ScanOutput::kFfprobe: return ffprobe_entry(path, examined, record);
        case ScanOutput::kReport: return report_entry(path, examined, record);
        case ScanOutput::kSummary: break;
    }
    return summary_entry(path, examined, record);
}

void work(Scan* scan) {
    IdentResult record;
    memset(&record, 0, sizeof record);
    for (;;) {
        Job* job;
        {
            std::unique_lock<std::mutex> lock(scan->mutex);
            scan->work_ready.wait(lock, [scan] {
                return scan->next_to_take < scan->next_number || scan->walk_over;
            });
            if (scan->next_to_take == scan->next_number) break;
            // A job stays in the window, at a fixed address (a deque keeps
            // its elements in place when it grows or shrinks at its ends),
            // until it is done and written.
            job = &scan->window[size_t(scan->next_to_take - scan->first_in_window)];
            ++scan->next_to_take;
            if (job->done) continue;  // unchanged since the index row was written
        }
        Examined examined;
        if (job->walk_error != EntryError::kNone)
            examined.error = job->walk_error;
        else
            examined = examine(job->path, scan->settings, &record);
        std::string output;
        IndexedEntry entry;
        bool indexed = scan->index && examined.error == EntryError::kNone;
        if (indexed) {
            entry = indexed_entry(job->path, examined, record);
            const std::string& text = scan->options.output == ScanOutput::kJson     ? entry.json
                                      : scan->options.output == ScanOutput::kReport ? entry.report
                                                                                    : entry.summary;
            output = stored_output(*scan, text);
        } else {
            output = entry_text(*scan, job->path, examined, record);
        }
        clear_ident_result(&record);
        bool at_front;
        {
            std::lock_guard<std::mutex> lock(scan->mutex);
            job->output = std::move(output);
            job->indexed = indexed;
            job->stamp = examined.stamp;
            job->entry = std::move(entry);
            job->failed = examined.error != EntryError::kNone;
            job->done = true;
            at_front = job == &scan->window.front();
        }
        // Output is written in order, from the window's front: a job done
        // behind an unfinished one gives the walking thread nothing to do.
        if (at_front) scan->job_done.notify_all();
    }
    clear_ident_result(&record);
}

void draw_progress(Scan* scan, bool force) {
    if (!scan->progress_enabled) return;
    Clock::time_point now = Clock::now();
    if (now - scan->started < kProgressDelay) return;
    if (!force && scan->progress_shown && now - scan->progress_drawn < kProgressPeriod) return;
    double seconds = std::chrono::duration<double>(now - scan->started).count();
    std::string dir = printable_path(scan->current_directory);
    if (dir.size() > kProgressDirectoryChars)
        dir = "..." + dir.substr(dir.size() - kProgressDirectoryChars);
    fprintf(scan->progress, "\r%llu files, %.0f files/s, %s\033[K", (unsigned long long)scan->written,
            double(scan->written) / seconds, dir.c_str());
    fflush(scan->progress);
    scan->progress_drawn = now;
    scan->progress_shown = true;
}

// Writes the finished jobs at the front of the window, in order. Called by
// the walking thread with the lock held; the lock is let go while writing.
void write_finished(Scan* scan, std::unique_lock<std::mutex>& lock) {
    std::vector<Job> finished;
    while (!scan->window.empty() && scan->window.front().done) {
        finished.push_back(std::move(scan->window.front()));
        scan->window.pop_front();
        ++scan->first_in_window;
    }
    // Jobs done before any worker took them (unchanged in the index) are
    // gone from the window: the workers go on after them.
    scan->next_to_take = std::max(scan->next_to_take, scan->first_in_window);
    if (finished.empty()) return;
    lock.unlock();
    for (const Job& job : finished) {
        if (scan->index && job.indexed)
            index_store(scan->index, job.path, job.stamp, job.entry);
        else if (scan->index && job.failed)
            index_forget(scan->index, job.path);
        // An unchanged file has no output unless --all asks for it.
        if (!job.output.empty()) {
            // Reports are separated by one empty line.
            if (scan->options.output == ScanOutput::kReport && scan->first_written) fputs("\n", scan->out);
            fwrite(job.output.data(), 1, job.output.size(), scan->out);
            scan->first_written = true;
        }
        scan->any_failed |= job.failed;
        ++scan->written;
    }
    draw_progress(scan, false);
    lock.lock();
}

// Waits until the job at the window's front is done, or the time comes to
// draw the progress line. The front may have been done while the lock was
// let go to write (its worker's wake-up then found nobody waiting): that
// needs no wait at all.
void wait_for_front(Scan* scan, std::unique_lock<std::mutex>& lock) {
    scan->job_done.wait_for(lock, kProgressPeriod,
                            [scan] { return !scan->window.empty() && scan->window.front().done; });
}

// Puts the pending entries into the window, waiting while it has no room
// for them; wakes as many workers as there are new jobs.
void flush_pending(Scan* scan) {
    if (scan->pending.empty()) return;
    std::unique_lock<std::mutex> lock(scan->mutex);
    write_finished(scan, lock);
    while (!scan->window.empty() && scan->window.size() + scan->pending.size() > scan->window_limit) {
        wait_for_front(scan, lock);
        write_finished(scan, lock);
        if (!scan->window.empty() && scan->window.size() + scan->pending.size() > scan->window_limit) {
            lock.unlock();
            draw_progress(scan, false);
            lock.lock();
        }
    }
    size_t jobs = 0;
    for (Job& job : scan->pending) {
        jobs += !job.done;
        scan->window.push_back(std::move(job));
        ++scan->next_number;
    }
    scan->pending.clear();
    lock.unlock();
    if (jobs > 1)
        scan->work_ready.notify_all();
    else if (jobs == 1)
        scan->work_ready.notify_one();
}

// Adds one entry to the pending batch, which goes to the workers once it is
// full (waiting while the window has no room). With an index, a regular file
// (st: what the walk learnt of it) whose row is unchanged is not examined: it
// goes into the window done, its output taken from the row under --all and
// empty otherwise.
void add_entry(Scan* scan, const std::string& path, EntryError walk_error = EntryError::kNone,
               const EntryInfo* st = nullptr) {
    bool unchanged = false;
    std::string stored;
    if (scan->index && walk_error == EntryError::kNone && st && st->kind == EntryKind::kRegular) {
        if (index_owns(scan->index, path, st->device, st->inode)) return;
        unchanged = index_lookup(scan->index, path, stamp_of(*st), scan->options.all ? &stored : nullptr);
        if (unchanged && scan->options.all) stored = stored_output(*scan, stored);
    }
    scan->pending.emplace_back();
    Job& job = scan->pending.back();
    job.path = path;
    job.walk_error = walk_error;
    if (unchanged) {
        job.done = true;
        job.output = std::move(stored);
    }
    if (scan->pending.size() >= scan->batch) flush_pending(scan);
}

void walk_directory(Scan* scan, const std::string& dir, const EntryInfo& dir_stat);

// A path met in a directory: links are followed only when asked, and a
// directory already on the way down (a link back up the tree) is a loop.
void walk_child(Scan* scan, const std::string& path) {
    EntryInfo st;
    if (!entry_info(path.c_str(), false, &st)) {
        add_entry(scan, path, EntryError::kCantOpen);  // gone since the directory was read
        return;
    }
    if (st.kind == EntryKind::kLink) {
        if (!scan->options.follow_symlinks) return;
        if (!entry_info(path.c_str(), true, &st)) {
            add_entry(scan, path, st.loop ? EntryError::kLinkLoop : EntryError::kCantOpen);
            return;
        }
    }
    if (st.kind != EntryKind::kDirectory) {
        add_entry(scan, path, EntryError::kNone, &st);
        return;
    }
    for (const auto& ancestor : scan->walk_ancestors) {
        if (ancestor.first == st.device && ancestor.second == st.inode) {
            add_entry(scan, path, EntryError::kLinkLoop);
            return;
        }
    }
    walk_directory(scan, path, st);
}

void walk_directory(Scan* scan, const std::string& dir, const EntryInfo& dir_stat) {
    std::vector<std::string> names;
    if (!list_directory(dir.c_str(), &names)) {
        scan->unwalked.push_back(dir);
        add_entry(scan, dir, EntryError::kCantOpen);
        return;
    }
    // Name order: byte by byte, whatever the locale.
    std::sort(names.begin(), names.end());
    scan->walk_ancestors.emplace_back(dir_stat.device, dir_stat.inode);
    for (const std::string& name : names) {
        if (stopped(scan)) break;
        scan->current_directory = dir;
        walk_child(scan, child_path(dir, name.c_str()));
    }
    scan->walk_ancestors.pop_back();
}

// A path given by the user is followed even when it is a link: it was named.
void walk_named(Scan* scan, const std::string& path) {
    if (stopped(scan)) return;
    if (scan->index) scan->roots.push_back(path);
    EntryInfo st;
    bool found = entry_info(path.c_str(), true, &st);
    if (!found) scan->unwalked.push_back(path);
    if (found && st.kind == EntryKind::kDirectory) {
        walk_directory(scan, path, st);
        return;
    }
    add_entry(scan, path, EntryError::kNone, found ? &st : nullptr);
}

// One path a line; the line feed is not part of the name, and empty lines
// are passed over.
void walk_files_from(Scan* scan, FILE* list) {
    std::string line;
    // Paths that come from a pipe or a terminal are not held back while the
    // next line is awaited.
    const bool regular = is_regular_stream(list);
    for (;;) {
        if (!regular && !scan->pending.empty() && !input_ready(list)) flush_pending(scan);
        if (!read_list_line(list, &line)) break;
        if (line.empty()) continue;
        if (stopped(scan)) break;
        walk_named(scan, line);
    }
}

int worker_count(int asked) {
    if (asked > 0) return std::min(asked, kMostWorkers);
    unsigned processors = std::thread::hardware_concurrency();
    if (processors == 0) processors = 1;
    return int(std::min(processors * kWorkersPerProcessor, unsigned(kMostWorkers)));
}

// The form an index lookup gives back: the one this run writes.
IndexForm index_form(ScanOutput output) {
    switch (output) {
        case ScanOutput::kJson: return IndexForm::kJson;
        case ScanOutput::kReport: return IndexForm::kReport;
        case ScanOutput::kFfprobe:
        case ScanOutput::kSummary: break;
    }
    return IndexForm::kSummary;
}

// Rows of files that are gone are deleted and written after the walk's
// entries. Returns false when the index failed.
bool finish_index(Scan* scan) {
    if (stopped(scan)) return false;
    for (const std::string& path : index_remove_unseen(scan->index, scan->roots, scan->unwalked)) {
        std::string entry = removed_entry(*scan, path);
        if (scan->options.output == ScanOutput::kReport && scan->first_written) fputs("\n", scan->out);
        fwrite(entry.data(), 1, entry.size(), scan->out);
        scan->first_written = true;
    }
    return !stopped(scan);
}

}  // namespace

int run_scan(const ScanOptions& options, FILE* out, FILE* progress) {
    Scan scan;
    if (options.index) {
        std::string error;
        scan.index = open_scan_index(options.index, index_form(options.output), &error);
        if (!scan.index) {
            fprintf(stderr, "reelkit-scan: %s\n", error.c_str());
            return 2;
        }
    }
    scan.options = options;
    scan.settings = default_chain_settings();
    scan.out = out;
    scan.progress = progress;
    scan.progress_enabled = progress && is_terminal(progress);
    int workers = worker_count(options.jobs);
    scan.window_limit = size_t(workers) * kWindowPerWorker;
    scan.batch = std::min(size_t(workers), kMostBatch);

    FILE* list = nullptr;
    bool list_failed = false;
    if (options.files_from) {
        list = open_list_file(options.files_from);
        if (!list) list_failed = true;
    }

    // One copy of the codec database for the whole run, shared by the
    // workers; it must be in place before they start.
    load_codec_database();
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) threads.emplace_back(work, &scan);

    for (const std::string& path : options.paths) walk_named(&scan, path);
    if (list_failed) add_entry(&scan, options.files_from, EntryError::kCantOpen);
    if (list) walk_files_from(&scan, list);
    if (list && list != stdin) fclose(list);
    flush_pending(&scan);

    {
        std::unique_lock<std::mutex> lock(scan.mutex);
        scan.walk_over = true;
        scan.work_ready.notify_all();
        // Jobs done at once (unchanged in the index) need no wait.
        write_finished(&scan, lock);
        while (!scan.window.empty()) {
            wait_for_front(&scan, lock);
            write_finished(&scan, lock);
        }
    }
    for (std::thread& thread : threads) thread.join();
    unload_codec_database();
    int status = scan.any_failed ? 1 : 0;
    if (scan.index) {
        finish_index(&scan);
        std::string error;
        if (!close_scan_index(scan.index, &error)) {
            fflush(out);
            fprintf(stderr, "reelkit-scan: %s\n", error.c_str());
            status = 2;
        }
    }
    fflush(out);
    if (scan.progress_shown) {
        fputs("\r\033[K", progress);
        fflush(progress);
    }
    return status;
}
