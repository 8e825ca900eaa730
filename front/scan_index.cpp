#include "front/scan_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// "RKSI" in PRAGMA application_id marks a database as a reelkit-scan index;
// PRAGMA user_version holds the schema's version.
const int32_t kApplicationId = 0x524B5349;
const int kSchemaVersion = 1;

const char kSchema[] =
    "CREATE TABLE files ("
    " path TEXT PRIMARY KEY NOT NULL,"  // as given or walked, bytes as they stand
    " size INTEGER NOT NULL,"           // bytes
    " mtime_ns INTEGER NOT NULL,"       // modification time, nanoseconds since 1970
    " inode INTEGER NOT NULL,"
    " examined_at INTEGER NOT NULL,"    // seconds since 1970
    " json TEXT NOT NULL,"              // the --json object
    " summary TEXT NOT NULL,"           // the one-line form
    " report TEXT NOT NULL"             // the --report form
    ")";

// How long a run waits for another run on the same index to end, and for a
// lock another program holds inside the database.
const int kLockWaitMs = 5000;
const int kLockPollMs = 50;

// A batch is committed after this many written rows or this long, whichever
// comes first: a killed run loses at most one batch.
const int kBatchRows = 1000;
const auto kBatchTime = std::chrono::seconds(2);

// The most of the database that is read through a memory map.
const int64_t kMapBytes = int64_t(1) << 30;

const char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

}  // namespace

struct ScanIndex {
    std::string path;
    sqlite3* db = nullptr;
    int lock_fd = -1;
    sqlite3_stmt* lookup = nullptr;
    sqlite3_stmt* store = nullptr;
    sqlite3_stmt* forget = nullptr;
    bool in_transaction = false;
    int batch_rows = 0;
    std::chrono::steady_clock::time_point batch_started;
    std::vector<int64_t> seen;  // rowids of the rows seen in this run
    dev_t device = 0;           // of the database file
    ino_t inode = 0;
    std::string name;           // the database file's name, without its folder
    bool failed = false;
    std::string error;
};

namespace {

// Records the first failure, in words that name the index.
void fail(ScanIndex* index, const std::string& what) {
    if (index->failed) return;
    index->failed = true;
    index->error = "index " + index->path + ": " + what;
}

void fail_sqlite(ScanIndex* index, int rc) {
    int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB)
        fail(index, "not a reelkit-scan index (not an SQLite database); left as it is");
    else if (primary == SQLITE_CORRUPT)
        fail(index, "the database is damaged (" + std::string(sqlite3_errmsg(index->db)) + "); left as it is");
    else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        fail(index, "locked by another program");
    else if (primary == SQLITE_READONLY)
        fail(index, "cannot be written (read-only)");
    else
        fail(index, sqlite3_errmsg(index->db));
}

bool exec(ScanIndex* index, const std::string& sql) {
    if (index->failed) return false;
    int rc = sqlite3_exec(index->db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail_sqlite(index, rc);
    return rc == SQLITE_OK;
}

// The single integer a PRAGMA or count query gives.
bool query_int(ScanIndex* index, const char* sql, int64_t* value) {
    if (index->failed) return false;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(index->db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            *value = sqlite3_column_int64(stmt, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) fail_sqlite(index, rc);
    return rc == SQLITE_OK;
}

bool prepare(ScanIndex* index, const std::string& sql, sqlite3_stmt** stmt) {
    if (index->failed) return false;
    int rc = sqlite3_prepare_v3(index->db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
    if (rc != SQLITE_OK) fail_sqlite(index, rc);
    return rc == SQLITE_OK;
}

void bind_text(sqlite3_stmt* stmt, int column, const std::string& text) {
    sqlite3_bind_text(stmt, column, text.data(), int(text.size()), SQLITE_STATIC);
}

// Takes the index for this run: an advisory lock on the file, held until
// the index is closed (and dropped by the system when the process dies).
// It is apart from SQLite's own locks, so the sqlite3 shell can still read
// the index while a scan runs.
bool take_run_lock(ScanIndex* index) {
    index->lock_fd = open(index->path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (index->lock_fd < 0) {
        fail(index, std::string("cannot be opened: ") + strerror(errno));
        return false;
    }
    for (int waited = 0;; waited += kLockPollMs) {
        if (flock(index->lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK || waited >= kLockWaitMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
    fail(index, "in use by another reelkit-scan run (waited " + std::to_string(kLockWaitMs / 1000) +
                    " s); try again when it has ended");
    return false;
}

// Before SQLite sees the file: what is neither empty nor an SQLite
// database is refused (SQLite would take a short file for an empty
// database and write over it). Sets *fresh for an empty file.
bool check_file(ScanIndex* index, bool* fresh) {
    struct stat st;
    if (fstat(index->lock_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(index, "not a regular file");
        return false;
    }
    index->device = st.st_dev;
    index->inode = st.st_ino;
    size_t slash = index->path.find_last_of('/');
    index->name = slash == std::string::npos ? index->path : index->path.substr(slash + 1);
    *fresh = st.st_size == 0;
    if (*fresh) return true;
    char magic[sizeof kSqliteMagic];
    if (pread(index->lock_fd, magic, sizeof magic, 0) != ssize_t(sizeof magic) ||
        memcmp(magic, kSqliteMagic, sizeof magic) != 0) {
        fail(index, "not a reelkit-scan index (not an SQLite database); left as it is");
        return false;
    }
    return true;
}

bool create_schema(ScanIndex* index) {
    std::string sql = std::string("BEGIN IMMEDIATE;") + kSchema + ";PRAGMA application_id=" +
                      std::to_string(kApplicationId) + ";PRAGMA user_version=" +
                      std::to_string(kSchemaVersion) + ";COMMIT;";
    return exec(index, sql);
}

// An index made by this program, of the schema this program writes.
bool check_schema(ScanIndex* index) {
    int64_t application_id = 0, version = 0;
    if (!query_int(index, "PRAGMA application_id", &application_id) ||
        !query_int(index, "PRAGMA user_version", &version))
        return false;
    if (application_id != kApplicationId) {
        fail(index, "an SQLite database of another program, not a reelkit-scan index; left as it is");
        return false;
    }
    if (version != kSchemaVersion) {
        fail(index, "schema version " + std::to_string(version) + (version > kSchemaVersion ? ", newer than" : ", not") +
                        " the version " + std::to_string(kSchemaVersion) +
                        " this reelkit-scan writes; left as it is");
        return false;
    }
    int64_t tables = 0;
    if (!query_int(index, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'files'", &tables))
        return false;
    if (tables != 1) {
        fail(index, "the table files is missing; left as it is");
        return false;
    }
    return true;
}

bool begin_batch(ScanIndex* index) {
    if (!exec(index, "BEGIN IMMEDIATE")) return false;
    index->in_transaction = true;
    index->batch_rows = 0;
    index->batch_started = std::chrono::steady_clock::now();
    return true;
}

bool commit_batch(ScanIndex* index) {
    if (!index->in_transaction) return true;
    index->in_transaction = false;
    return exec(index, "COMMIT");
}

// After a write: a full or old batch is committed and the next begun.
void end_write(ScanIndex* index) {
    ++index->batch_rows;
    if (index->batch_rows < kBatchRows && std::chrono::steady_clock::now() - index->batch_started < kBatchTime)
        return;
    if (commit_batch(index)) begin_batch(index);
}

bool step_done(ScanIndex* index, sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) fail_sqlite(index, rc);
    return rc == SQLITE_DONE;
}

const char* form_column(IndexForm form) {
    switch (form) {
        case IndexForm::kJson: return "json";
        case IndexForm::kReport: return "report";
        case IndexForm::kSummary: break;
    }
    return "summary";
}

bool open_database(ScanIndex* index, IndexForm form) {
    bool fresh = false;
    if (!take_run_lock(index) || !check_file(index, &fresh)) return false;
    int rc = sqlite3_open_v2(index->path.c_str(), &index->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        fail(index, index->db ? sqlite3_errmsg(index->db) : "cannot be opened");
        return false;
    }
    sqlite3_extended_result_codes(index->db, 1);
    sqlite3_busy_timeout(index->db, kLockWaitMs);
    if (sqlite3_db_readonly(index->db, "main") == 1) {
        fail(index, "cannot be written (read-only); left as it is");
        return false;
    }
    // The check reads the database before anything is written to it: a
    // database of another program keeps even its journal mode.
    if (fresh) {
        if (!exec(index, "PRAGMA journal_mode=WAL") || !create_schema(index)) return false;
    } else if (!check_schema(index)) {
        return false;
    }
    // Reads through a memory map spare a system call per page: an unchanged
    // run reads little but the rows' pages.
    if (!exec(index, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA mmap_size=" +
                         std::to_string(kMapBytes)))
        return false;
    std::string column = form_column(form);
    return prepare(index, "SELECT rowid, size, mtime_ns, inode, " + column + " FROM files WHERE path = ?1",
                   &index->lookup) &&
           prepare(index,
                   "INSERT INTO files (path, size, mtime_ns, inode, examined_at, json, summary, report)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (path) DO UPDATE SET"
                   " size = excluded.size, mtime_ns = excluded.mtime_ns, inode = excluded.inode,"
                   " examined_at = excluded.examined_at, json = excluded.json,"
                   " summary = excluded.summary, report = excluded.report RETURNING rowid",
                   &index->store) &&
           prepare(index, "DELETE FROM files WHERE path = ?1", &index->forget) && begin_batch(index);
}

// The path itself, or a path below it when it is a directory.
bool under(const std::string& path, const std::string& root) {
    if (path.compare(0, root.size(), root) != 0) return false;
    return root.empty() || path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

void release(ScanIndex* index) {
    sqlite3_finalize(index->lookup);
    sqlite3_finalize(index->store);
    sqlite3_finalize(index->forget);
    sqlite3_close(index->db);
    // Only now: closing any descriptor of the file would drop SQLite's own
    // locks on it while the connection is open.
    if (index->lock_fd >= 0) close(index->lock_fd);
    delete index;
}

}  // namespace

ScanIndex* open_scan_index(const char* path, IndexForm form, std::string* error) {
    ScanIndex* index = new ScanIndex;
    index->path = path;
    if (open_database(index, form)) return index;
    *error = index->error;
    if (index->in_transaction) sqlite3_exec(index->db, "ROLLBACK", nullptr, nullptr, nullptr);
    release(index);
    return nullptr;
}

bool index_owns(const ScanIndex* index, const std::string& path, uint64_t device, uint64_t inode) {
    if (device != uint64_t(index->device)) return false;
    if (inode == uint64_t(index->inode)) return true;
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (name == index->name + suffix) return true;
    return false;
}

bool index_lookup(ScanIndex* index, const std::string& path, const FileStamp& stamp, std::string* stored) {
    if (index->failed) return false;
    sqlite3_stmt* stmt = index->lookup;
    bind_text(stmt, 1, path);
    int rc = sqlite3_step(stmt);
    bool unchanged = false;
    if (rc == SQLITE_ROW) {
        unchanged = sqlite3_column_int64(stmt, 1) == stamp.size && sqlite3_column_int64(stmt, 2) == stamp.mtime_ns &&
                    sqlite3_column_int64(stmt, 3) == stamp.inode;
        if (unchanged) {
            index->seen.push_back(sqlite3_column_int64(stmt, 0));
            if (stored) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4));
                stored->assign(text ? text : "", size_t(sqlite3_column_bytes(stmt, 4)));
            }
        }
    } else if (rc != SQLITE_DONE) {
        fail_sqlite(index, rc);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return unchanged;
}

void index_store(ScanIndex* index, const std::string& path, const FileStamp& stamp, const IndexedEntry& entry) {
    if (index->failed) return;
    sqlite3_stmt* stmt = index->store;
    bind_text(stmt, 1, path);
    sqlite3_bind_int64(stmt, 2, stamp.size);
    sqlite3_bind_int64(stmt, 3, stamp.mtime_ns);
    sqlite3_bind_int64(stmt, 4, stamp.inode);
    sqlite3_bind_int64(stmt, 5, int64_t(time(nullptr)));
    bind_text(stmt, 6, entry.json);
    bind_text(stmt, 7, entry.summary);
    bind_text(stmt, 8, entry.report);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        index->seen.push_back(sqlite3_column_int64(stmt, 0));
        rc = sqlite3_step(stmt);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) {
        fail_sqlite(index, rc);
        return;
    }
    end_write(index);
}

void index_forget(ScanIndex* index, const std::string& path) {
    if (index->failed) return;
    bind_text(index->forget, 1, path);
    if (step_done(index, index->forget) && sqlite3_changes(index->db) > 0) end_write(index);
}

std::vector<std::string> index_remove_unseen(ScanIndex* index, const std::vector<std::string>& roots,
                                             const std::vector<std::string>& kept) {
    std::vector<std::pair<std::string, int64_t>> gone;
    if (index->failed) return {};
    std::sort(index->seen.begin(), index->seen.end());
    sqlite3_stmt* stmt = nullptr;
    // The path itself, and the paths that begin with it and a slash: the
    // range from "ROOT/" up to "ROOT0" ("0" follows "/").
    if (!prepare(index, "SELECT rowid, path FROM files WHERE path = ?1 UNION ALL "
                        "SELECT rowid, path FROM files WHERE path >= ?2 AND path < ?3",
                 &stmt))
        return {};
    for (const std::string& root : roots) {
        std::string low = !root.empty() && root.back() == '/' ? root : root + "/";
        std::string high = low.substr(0, low.size() - 1) + "0";
        bind_text(stmt, 1, root);
        bind_text(stmt, 2, low);
        bind_text(stmt, 3, high);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            int64_t rowid = sqlite3_column_int64(stmt, 0);
            if (std::binary_search(index->seen.begin(), index->seen.end(), rowid)) continue;
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            std::string path(text ? text : "", size_t(sqlite3_column_bytes(stmt, 1)));
            if (std::none_of(kept.begin(), kept.end(), [&path](const std::string& k) { return under(path, k); }))
                gone.emplace_back(std::move(path), rowid);
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            fail_sqlite(index, rc);
            break;
        }
    }
    sqlite3_finalize(stmt);
    // Roots may overlap: each row once, in byte order of the paths.
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    std::vector<std::string> removed;
    if (index->failed || !prepare(index, "DELETE FROM files WHERE rowid = ?1", &stmt)) return {};
    for (const auto& row : gone) {
        sqlite3_bind_int64(stmt, 1, row.second);
        if (!step_done(index, stmt)) break;
        removed.push_back(row.first);
        end_write(index);
    }
    sqlite3_finalize(stmt);
    return index->failed ? std::vector<std::string>() : removed;
}

bool index_failed(const ScanIndex* index, std::string* error) {
    if (index->failed && error) *error = index->error;
    return index->failed;
}

bool close_scan_index(ScanIndex* index, std::string* error) {
    if (!index->failed) commit_batch(index);
    if (index->in_transaction) sqlite3_exec(index->db, "ROLLBACK", nullptr, nullptr, nullptr);
    bool ok = !index->failed;
    if (!ok) *error = index->error;
    release(index);
    return ok;
}
