#include "engine/platform/SettingsStore.h"

#include "engine/platform/PersistentFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/core/Log.h"

namespace zb {
namespace {

constexpr int kSchemaVersion = 1;

// One row per key. `kind` says how `value` is read: 0 int, 1 float, 2 text.
constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS settings ("
    " key   TEXT PRIMARY KEY NOT NULL,"
    " kind  INTEGER NOT NULL,"
    " value"  // no declared type: values keep the storage class they were bound with
    ") WITHOUT ROWID";

std::unique_ptr<SettingsStore> g_main;

std::string SqliteMessage(sqlite3* db, int rc) {
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (msg.empty()) msg = sqlite3_errstr(rc);
  return msg;
}

// Runs a statement that returns no rows we need (PRAGMA results are stepped through).
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The first column of the first row as text, or nullopt on error.
std::optional<std::string> QueryText(sqlite3* db, const char* sql, int& rc) {
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) return std::nullopt;
  std::optional<std::string> out;
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    out = "";
    rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  return out;
}

// Errors that say the file itself is unusable as our database, as opposed to
// a passing condition (busy, out of memory, disk full, I/O failure) that must
// not cost the player their file.
bool IsBadFileError(int rc) {
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // the settings table exists with another shape
    case SQLITE_MISMATCH: return true;
    default: return false;
  }
}

// A database file starts with this 16-byte header; an empty file is a new database.
bool LooksLikeSqlite(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return true;  // absent, or let open report it
  if (std::filesystem::file_size(path, ec) == 0 && !ec) return true;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return true;  // unreadable: open reports it
  char header[16] = {};
  const size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  return n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
}

void SetKeepLogOnClose(sqlite3* db, bool keep) {
  int on = keep ? 1 : 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on, nullptr);
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
}

// The value of a row whose kind is in column `col` and value in `col + 1`, or
// nullopt when the two disagree (written by something else) or an integer is
// out of range: such rows are never guessed at.
std::optional<SettingsStore::Value> DecodeRow(sqlite3_stmt* st, int col) {
  const int kind = sqlite3_column_int(st, col);
  const int type = sqlite3_column_type(st, col + 1);
  if (kind == int(SettingKind::Int) && type == SQLITE_INTEGER) {
    const sqlite3_int64 v = sqlite3_column_int64(st, col + 1);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return SettingsStore::Value(static_cast<int32_t>(v));
  }
  if (kind == int(SettingKind::Float) && (type == SQLITE_FLOAT || type == SQLITE_INTEGER))
    return SettingsStore::Value(static_cast<float>(sqlite3_column_double(st, col + 1)));
  if (kind == int(SettingKind::String) && type == SQLITE_TEXT) {
    const unsigned char* t = sqlite3_column_text(st, col + 1);
    return SettingsStore::Value(
        std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col + 1))));
  }
  return std::nullopt;
}

std::string TimestampSuffix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool Exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// Renames `path` and its WAL companions to "<path>.bad-<stamp>[-n]". A stale
// -wal next to a fresh database would be replayed into it, so it moves too.
// Never overwrites an existing file. Returns the new main path, or empty.
std::filesystem::path MoveAside(const std::filesystem::path& path, std::string& error) {
  const std::string base = path.string() + ".bad-" + TimestampSuffix();
  std::filesystem::path target;
  for (int n = 0; n < 1000; ++n) {
    std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
    if (!Exists(candidate) && !Exists(candidate + "-wal") && !Exists(candidate + "-shm")) {
      target = candidate;
      break;
    }
  }
  if (target.empty()) {
    error = "no free name to keep it aside";
    return {};
  }
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) {
    error = "cannot rename it: " + ec.message();
    return {};
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = path.string() + suffix;
    if (Exists(side)) std::filesystem::rename(side, target.string() + suffix, ec);
  }
  return target;
}

}  // namespace

// ---------------------------------------------------------------------------
// Checkpoint worker: its own connection, its own thread, a round every few
// seconds and on request. A round is a PASSIVE checkpoint while the main
// thread saves as it likes, then a quiet moment (the main thread's saves held
// back by m_quiet) in which a second PASSIVE checkpoint copies the last few
// frames and, when the whole log is in the database, the worker writes one
// page itself: that write starts the log over from its beginning (cut back
// to kLogSizeLimitBytes) and pays the sync of the new log header, which would
// otherwise land on the next save. Without the quiet moment a writer that
// saves back to back never lets the log be fully copied, so it never starts
// over and grows without bound.

class SettingsStore::Checkpointer {
 public:
  explicit Checkpointer(std::filesystem::path path) : m_path(std::move(path)), m_thread([this] { Run(); }) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_cv.notify_one();
    m_thread.join();
  }
  void Request() {
    {
      std::lock_guard lock(m_mutex);
      m_requested = true;
    }
    m_cv.notify_one();
  }
  uint64_t Done() const { return m_done.load(std::memory_order_relaxed); }
  uint64_t Restarts() const { return m_restarts.load(std::memory_order_relaxed); }
  /// Held by every save of the main connection and by the worker's quiet moment.
  std::mutex& Quiet() { return m_quiet; }

 private:
  void Run() {
    sqlite3* db = nullptr;
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_cv.wait_for(lock, std::chrono::seconds(kCheckpointIntervalSeconds), [&] { return m_stop || m_requested; });
      if (m_stop) break;
      m_requested = false;
      lock.unlock();
      if (!db &&
          sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);  // tried again at the next round
        db = nullptr;
      }
      if (db && !m_opened) {
        // Closing must neither checkpoint nor remove the log: the main
        // connection owns the file's lifetime. The first read makes the
        // connection see the file is in WAL mode (until then a checkpoint
        // is a quiet no-op).
        SetKeepLogOnClose(db, true);
        m_opened = Exec(db, "PRAGMA schema_version") == SQLITE_OK &&
                   Exec(db, ("PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimitBytes)).c_str()) == SQLITE_OK;
      }
      if (db && m_opened) Round(db);
      lock.lock();
    }
    lock.unlock();
    if (db) sqlite3_close(db);
  }

  void Round(sqlite3* db) {
    if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK) return;
    m_done.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard quiet(m_quiet);  // waits for a save in progress to end
    int logFrames = 0, copied = 0;
    if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) != SQLITE_OK) return;
    // Another connection still reading an older snapshot keeps frames from
    // being copied: the log cannot start over now. A log holding only the
    // page written at the last restart has nothing new.
    if (copied != logFrames || logFrames == 1) return;
    if (RestartLog(db)) m_restarts.fetch_add(1, std::memory_order_relaxed);
  }

  // One write transaction that changes nothing (the user version set to
  // itself): begun while the whole log is in the database, its commit starts
  // the log over. Gives up at once when another process holds the write lock.
  static bool RestartLog(sqlite3* db) {
    if (Exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return false;
    int rc = SQLITE_OK;
    auto version = QueryText(db, "PRAGMA user_version", rc);
    bool ok = version && !version->empty() && Exec(db, ("PRAGMA user_version=" + *version).c_str()) == SQLITE_OK &&
              Exec(db, "COMMIT") == SQLITE_OK;
    if (!ok && !sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
    return ok;
  }

  const std::filesystem::path m_path;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::mutex m_quiet;
  bool m_stop = false;
  bool m_requested = false;
  bool m_opened = false;  // worker thread only
  std::atomic<uint64_t> m_done{0};
  std::atomic<uint64_t> m_restarts{0};
  std::thread m_thread;  // last: starts once everything above exists
};

// ---------------------------------------------------------------------------
// Opening

int SettingsStore::Init(const std::filesystem::path& path, std::string& error) {
  m_path = path;
  if (!path.empty() && path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows up in open
  }
  if (!path.empty() && !LooksLikeSqlite(path)) {
    // Never hand SQLite a file that is not one: with a -wal beside it, SQLite
    // would delete that log when the connection closes.
    error = "not a database";
    return SQLITE_NOTADB;
  }
  const std::string name = path.empty() ? std::string(":memory:") : path.string();
  int rc =
      sqlite3_open_v2(name.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](int code, std::string what) {
    error = std::move(what);
    Close();
    return code == SQLITE_OK ? SQLITE_ERROR : code;
  };
  if (rc != SQLITE_OK) return fail(rc, SqliteMessage(m_db, rc));
  sqlite3_extended_result_codes(m_db, 1);
  // Until the file has proved to be ours, closing must not checkpoint or
  // remove its write-ahead log: a file we reject is kept exactly as found.
  SetKeepLogOnClose(m_db, true);
  sqlite3_busy_timeout(m_db, 2000);  // ms; another instance may hold the file briefly

  // Everything up to the schema check only reads, so a file that turns out
  // not to be ours is moved aside exactly as it was found. A file that is not
  // a database fails at the first read.
  auto check = QueryText(m_db, "PRAGMA quick_check", rc);
  if (!check) return fail(rc, SqliteMessage(m_db, rc));
  if (*check != "ok") return fail(SQLITE_CORRUPT, "integrity check failed: " + *check);
  auto hasTable = QueryText(m_db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'settings'", rc);
  if (!hasTable) return fail(rc, SqliteMessage(m_db, rc));
  if (*hasTable == "0") {
    if ((rc = Exec(m_db, kCreateSql)) != SQLITE_OK) return fail(rc, SqliteMessage(m_db, rc));
  }

  // Preparing these also checks the table's shape: a "settings" table without
  // these columns or without a unique key fails to prepare.
  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } stmts[] = {
      {&m_stmtUpsert,
       "INSERT INTO settings(key, kind, value) VALUES(?1, ?2, ?3) "
       "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value"},
      {&m_stmtSelectOne, "SELECT kind, value FROM settings WHERE key = ?1"},
      {&m_stmtDelete, "DELETE FROM settings WHERE key = ?1"},
      {&m_stmtDeleteAll, "DELETE FROM settings"},
      {&m_stmtBegin, "BEGIN IMMEDIATE"},
      {&m_stmtCommit, "COMMIT"},
      {&m_stmtRollback, "ROLLBACK"},
  };
  for (auto& s : stmts) {
    rc = sqlite3_prepare_v3(m_db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr);
    if (rc != SQLITE_OK) return fail(rc, "settings table is malformed: " + SqliteMessage(m_db, rc));
  }

  auto mode = QueryText(m_db, "PRAGMA journal_mode=WAL", rc);
  if (!mode) return fail(rc, SqliteMessage(m_db, rc));
  if (!path.empty() && *mode != "wal")
    return fail(SQLITE_CANTOPEN, "cannot use a write-ahead log (journal mode " + *mode + ")");
  if ((rc = Exec(m_db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc, SqliteMessage(m_db, rc));
  // No checkpoint inside a commit: the worker does them off the frame.
  if ((rc = Exec(m_db, "PRAGMA wal_autocheckpoint=0")) != SQLITE_OK) return fail(rc, SqliteMessage(m_db, rc));
  const std::string sizeLimit = "PRAGMA journal_size_limit=" + std::to_string(kLogSizeLimitBytes);
  if ((rc = Exec(m_db, sizeLimit.c_str())) != SQLITE_OK) return fail(rc, SqliteMessage(m_db, rc));
  auto version = QueryText(m_db, "PRAGMA user_version", rc);
  if (!version) return fail(rc, SqliteMessage(m_db, rc));
  // Written on every open, not only the first: when the log is empty (the
  // last close folded it in) this write starts it, and the sync of its header
  // is paid here at load rather than by the first save of the session.
  {
    std::string sql = "PRAGMA user_version=" + (*version == "0" ? std::to_string(kSchemaVersion) : *version);
    if ((rc = Exec(m_db, sql.c_str())) != SQLITE_OK) return fail(rc, SqliteMessage(m_db, rc));
  }

  // Load every row. Rows whose kind and value disagree were not written by us;
  // they are skipped (and left in the file) rather than guessed at.
  sqlite3_stmt* sel = nullptr;
  rc = sqlite3_prepare_v2(m_db, "SELECT key, kind, value FROM settings", -1, &sel, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "settings table is malformed: " + SqliteMessage(m_db, rc));
  int skipped = 0;
  while ((rc = sqlite3_step(sel)) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(sel, 0);
    if (!k) {
      ++skipped;
      continue;
    }
    std::string key(reinterpret_cast<const char*>(k), static_cast<size_t>(sqlite3_column_bytes(sel, 0)));
    if (auto value = DecodeRow(sel, 1)) {
      m_values[std::move(key)] = std::move(*value);
    } else {
      m_unreadable.insert(std::move(key));
      ++skipped;
    }
  }
  sqlite3_finalize(sel);
  if (rc != SQLITE_DONE) return fail(rc, SqliteMessage(m_db, rc));
  SetKeepLogOnClose(m_db, false);
  if (!path.empty() && PersistentFiles::HasThreads()) m_checkpointer = std::make_unique<Checkpointer>(path);
  if (skipped > 0)
    Log::Warning("Settings file \"{}\": ignored {} row(s) whose kind and value do not match.", path.string(), skipped);
  return SQLITE_OK;
}

SettingsOpenResult SettingsStore::Open(const std::filesystem::path& path) {
  SettingsOpenResult result;
  assert(!path.empty() && "SettingsStore::Open needs a file path; use OpenInMemory for a transient store");
  std::unique_ptr<SettingsStore> store(new SettingsStore());
  std::string error;
  int rc = store->Init(path, error);
  if (rc == SQLITE_OK) {
    result.store = std::move(store);
    return result;
  }
  result.error = error;

  const std::string shown = path.string();
  std::string fallbackError;
  if (Exists(path) && IsBadFileError(rc)) {
    std::string moveError;
    std::filesystem::path aside = MoveAside(path, moveError);
    if (!aside.empty()) {
      result.movedAside = aside;
      store.reset(new SettingsStore());
      if (store->Init(path, fallbackError) == SQLITE_OK) {
        Log::Error("Settings file \"{}\" is unusable ({}); kept it as \"{}\" and started a fresh store.", shown, error,
                   aside.string());
        result.store = std::move(store);
        result.status = SettingsOpenStatus::Recovered;
        return result;
      }
      Log::Error(
          "Settings file \"{}\" is unusable ({}); kept it as \"{}\", but a fresh store cannot be created there ({}); "
          "running on an in-memory store, nothing will be kept.",
          shown, error, aside.string(), fallbackError);
    } else {
      Log::Error("Settings file \"{}\" is unusable ({}) and {}; running on an in-memory store, nothing will be kept.",
                 shown, error, moveError);
    }
  } else {
    Log::Error("Settings file \"{}\" cannot be opened ({}); running on an in-memory store, nothing will be kept.",
               shown, error);
  }
  result.store = OpenInMemory();
  result.status = SettingsOpenStatus::InMemory;
  return result;
}

std::unique_ptr<SettingsStore> SettingsStore::OpenInMemory() {
  std::unique_ptr<SettingsStore> store(new SettingsStore());
  std::string error;
  int rc = store->Init({}, error);
  // An in-memory database fails only when memory is exhausted; the store then
  // still works from its map, it just has no database behind it.
  if (rc != SQLITE_OK) Log::Error("In-memory settings store cannot be created ({}).", error);
  return store;
}

SettingsStore::~SettingsStore() {
  if (HasUnsavedChanges() || m_clearAll) Save();
  Close();
}

void SettingsStore::Close() {
  m_checkpointer.reset();  // its connection closes before ours
  for (sqlite3_stmt** s : {&m_stmtSelectOne, &m_stmtUpsert, &m_stmtDelete, &m_stmtDeleteAll, &m_stmtBegin,
                           &m_stmtCommit, &m_stmtRollback}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (m_db) {
    sqlite3_close(m_db);
    m_db = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Reading

bool SettingsStore::Has(std::string_view key) const { return m_values.find(key) != m_values.end(); }

bool SettingsStore::IsUnreadable(std::string_view key) const { return m_unreadable.find(key) != m_unreadable.end(); }

std::optional<SettingKind> SettingsStore::KindOf(std::string_view key) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  return static_cast<SettingKind>(it->second.index());
}

int32_t SettingsStore::GetInt(std::string_view key, int32_t def) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return def;
  const int32_t* v = std::get_if<int32_t>(&it->second);
  return v ? *v : def;
}

float SettingsStore::GetFloat(std::string_view key, float def) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return def;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : def;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view def) const {
  auto it = m_values.find(key);
  if (it != m_values.end())
    if (const std::string* v = std::get_if<std::string>(&it->second)) return *v;
  return std::string(def);
}

// ---------------------------------------------------------------------------
// Writing

void SettingsStore::MarkDirty(std::string_view key) {
  if (m_dirty.find(key) == m_dirty.end()) m_dirty.emplace(key);
}

template <typename T>
void SettingsStore::SetValue(std::string_view key, T value) {
  auto it = m_values.find(key);
  if (it == m_values.end())
    m_values.emplace(std::string(key), Value(std::move(value)));
  else
    it->second = Value(std::move(value));
  if (auto u = m_unreadable.find(key); u != m_unreadable.end()) m_unreadable.erase(u);  // replaced on save
  MarkDirty(key);
}

void SettingsStore::SetInt(std::string_view key, int32_t value) { SetValue(key, value); }
void SettingsStore::SetFloat(std::string_view key, float value) { SetValue(key, value); }
void SettingsStore::SetString(std::string_view key, std::string_view value) { SetValue(key, std::string(value)); }

void SettingsStore::Delete(std::string_view key) {
  auto it = m_values.find(key);
  auto u = m_unreadable.find(key);
  if (it == m_values.end() && u == m_unreadable.end()) return;
  if (it != m_values.end()) m_values.erase(it);
  if (u != m_unreadable.end()) m_unreadable.erase(u);
  MarkDirty(key);
}

void SettingsStore::DeleteAll() {
  m_values.clear();
  m_unreadable.clear();
  m_dirty.clear();
  m_clearAll = true;
}

bool SettingsStore::Step(sqlite3_stmt* st, std::string& error) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    error = SqliteMessage(m_db, rc);
    return false;
  }
  return true;
}

// Inside an open transaction: every change since the last successful write.
bool SettingsStore::WriteDirtyRows(std::string& error) {
  bool ok = true;
  if (m_clearAll) ok = Step(m_stmtDeleteAll, error);
  for (auto k = m_dirty.begin(); ok && k != m_dirty.end(); ++k) {
    const std::string& key = *k;
    auto it = m_values.find(key);
    if (it == m_values.end()) {
      sqlite3_bind_text(m_stmtDelete, 1, key.data(), int(key.size()), SQLITE_STATIC);
      ok = Step(m_stmtDelete, error);
      sqlite3_clear_bindings(m_stmtDelete);
      continue;
    }
    sqlite3_bind_text(m_stmtUpsert, 1, key.data(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(m_stmtUpsert, 2, int(it->second.index()));
    if (auto* i = std::get_if<int32_t>(&it->second))
      sqlite3_bind_int(m_stmtUpsert, 3, *i);
    else if (auto* f = std::get_if<float>(&it->second))
      sqlite3_bind_double(m_stmtUpsert, 3, double(*f));  // every float is exact as a double
    else {
      const std::string& str = std::get<std::string>(it->second);
      sqlite3_bind_text(m_stmtUpsert, 3, str.data(), int(str.size()), SQLITE_STATIC);
    }
    ok = Step(m_stmtUpsert, error);
    sqlite3_clear_bindings(m_stmtUpsert);
  }
  if (ok) ok = Step(m_stmtCommit, error);
  if (!ok && !sqlite3_get_autocommit(m_db)) {
    std::string ignored;
    Step(m_stmtRollback, ignored);
  }
  return ok;
}

void SettingsStore::ReportSave(bool ok, const std::string& error) {
  if (!ok) {
    if (!m_saveFailing)
      Log::Error("Settings cannot be saved to \"{}\" ({}); changes are kept and retried at the next save.",
                 InMemory() ? std::string(":memory:") : m_path.string(), error);
    m_saveFailing = true;
    return;
  }
  if (m_saveFailing) Log::Info("Settings saved to \"{}\" again.", m_path.string());
  m_saveFailing = false;
  if (!InMemory()) PersistentFiles::Committed();
  m_dirty.clear();
  m_clearAll = false;
}

bool SettingsStore::Save() {
  if (m_dirty.empty() && !m_clearAll) return true;
  if (!m_db) {
    // An in-memory store whose database could not be made: the map is all there is.
    m_dirty.clear();
    m_clearAll = false;
    return true;
  }
  std::unique_lock<std::mutex> quiet;
  if (m_checkpointer) quiet = std::unique_lock(m_checkpointer->Quiet());
  std::string error;
  const bool ok = Step(m_stmtBegin, error) && WriteDirtyRows(error);
  ReportSave(ok, error);
  return ok;
}

SettingsStore::RowState SettingsStore::ReloadKey(const std::string& key, std::optional<Value>& out) {
  sqlite3_bind_text(m_stmtSelectOne, 1, key.data(), int(key.size()), SQLITE_STATIC);
  RowState state = RowState::Absent;
  if (sqlite3_step(m_stmtSelectOne) == SQLITE_ROW) {
    out = DecodeRow(m_stmtSelectOne, 0);
    state = out ? RowState::Ok : RowState::Unreadable;
  }
  sqlite3_reset(m_stmtSelectOne);
  sqlite3_clear_bindings(m_stmtSelectOne);
  return state;
}

bool SettingsStore::Update(std::initializer_list<std::string_view> keys, const std::function<void()>& change,
                           IfCheckpointing ifCheckpointing) {
  if (!m_db) {
    change();
    return Save();
  }
  std::unique_lock<std::mutex> quiet;
  if (m_checkpointer) {
    quiet = std::unique_lock(m_checkpointer->Quiet(), std::defer_lock);
    if (ifCheckpointing == IfCheckpointing::Skip) {
      if (!quiet.try_lock()) return false;
    } else {
      quiet.lock();
    }
  }
  std::string error;
  if (!Step(m_stmtBegin, error)) {
    ReportSave(false, error);
    return false;
  }
  // What the reloaded keys were, to put back if the write fails.
  struct Before {
    std::string key;
    std::optional<Value> value;
    bool unreadable, dirty;
  };
  Before before[8];
  const size_t n = std::min<size_t>(keys.size(), std::size(before));
  assert(keys.size() <= std::size(before) && "Update reloads a handful of keys");
  size_t i = 0;
  for (std::string_view k : keys) {
    if (i == n) break;
    Before& b = before[i++];
    b.key.assign(k);
    auto it = m_values.find(k);
    if (it != m_values.end()) b.value = it->second;
    b.unreadable = IsUnreadable(k);
    b.dirty = m_dirty.find(k) != m_dirty.end();
    if (b.dirty) continue;  // this process's own unsaved set wins
    std::optional<Value> fresh;
    const RowState state = ReloadKey(b.key, fresh);
    if (state == RowState::Ok)
      m_values[b.key] = std::move(*fresh);
    else if (it != m_values.end())
      m_values.erase(it);
    if (state == RowState::Unreadable)
      m_unreadable.insert(b.key);
    else if (b.unreadable)
      m_unreadable.erase(b.key);
  }
  change();
  const bool ok = WriteDirtyRows(error);
  if (!ok) {
    for (size_t j = 0; j < n; ++j) {
      Before& b = before[j];
      if (b.value)
        m_values[b.key] = std::move(*b.value);
      else
        m_values.erase(b.key);
      if (b.unreadable)
        m_unreadable.insert(b.key);
      else
        m_unreadable.erase(b.key);
      if (!b.dirty) m_dirty.erase(b.key);
    }
  }
  ReportSave(ok, error);
  return ok;
}

void SettingsStore::RequestCheckpoint() {
  if (m_checkpointer) m_checkpointer->Request();
  // Without threads (the browser) the main connection folds the log in
  // itself; a browser's store is a few rows.
  else if (m_db && !InMemory() && !PersistentFiles::HasThreads())
    sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

uint64_t SettingsStore::CheckpointsDone() const { return m_checkpointer ? m_checkpointer->Done() : 0; }
uint64_t SettingsStore::LogRestarts() const { return m_checkpointer ? m_checkpointer->Restarts() : 0; }

// ---------------------------------------------------------------------------
// Main store

namespace {

std::vector<void (*)()>& MainFlushes() {
  static std::vector<void (*)()> flushes;
  return flushes;
}

// While Main() is still the store that is about to go.
void RunMainFlushes() {
  if (!g_main) return;
  for (void (*flush)() : MainFlushes()) flush();
}

// The main store outlives every dynamically created static, the log's state
// included, so it is flushed and closed by an exit hook that runs before the
// log goes away: the log is made to exist first, then the hook is registered.
void EnsureExitHook() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  (void)Log::MinLevel();
  (void)MainFlushes();
  std::atexit([] {
    RunMainFlushes();
    g_main.reset();
  });
}

}  // namespace

void SettingsStore::AddMainFlush(void (*flush)()) {
  auto& flushes = MainFlushes();
  if (std::find(flushes.begin(), flushes.end(), flush) == flushes.end()) flushes.push_back(flush);
}

SettingsStore& SettingsStore::Main() {
  EnsureExitHook();
  if (!g_main) {
    Log::Warning("No settings store is installed; using an in-memory store, nothing will be kept.");
    g_main = OpenInMemory();
  }
  return *g_main;
}

std::unique_ptr<SettingsStore> SettingsStore::SetMain(std::unique_ptr<SettingsStore> store) {
  EnsureExitHook();
  if (store.get() != g_main.get()) RunMainFlushes();
  std::swap(g_main, store);
  return store;
}

SettingsOpenStatus SettingsStore::OpenMain(const std::filesystem::path& path) {
  if (path.empty()) {
    Log::Warning("No data folder; settings live in memory for this run only.");
    SetMain(OpenInMemory());
    return SettingsOpenStatus::InMemory;
  }
  SettingsOpenResult r = Open(path);
  SetMain(std::move(r.store));
  return r.status;
}

bool SettingsStore::HasMain() { return g_main != nullptr; }

}  // namespace zb
