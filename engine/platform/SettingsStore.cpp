#include "engine/platform/SettingsStore.h"

#include <sqlite3.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>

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
    case SQLITE_MISMATCH:
      return true;
    default:
      return false;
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
  int rc = sqlite3_open_v2(name.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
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
  auto version = QueryText(m_db, "PRAGMA user_version", rc);
  if (!version) return fail(rc, SqliteMessage(m_db, rc));
  if (*version == "0") {
    std::string sql = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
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
    const int kind = sqlite3_column_int(sel, 1);
    const int type = sqlite3_column_type(sel, 2);
    if (kind == int(SettingKind::Int) && type == SQLITE_INTEGER) {
      sqlite3_int64 v = sqlite3_column_int64(sel, 2);
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        ++skipped;
        continue;
      }
      m_values[std::move(key)] = static_cast<int32_t>(v);
    } else if (kind == int(SettingKind::Float) && (type == SQLITE_FLOAT || type == SQLITE_INTEGER)) {
      m_values[std::move(key)] = static_cast<float>(sqlite3_column_double(sel, 2));
    } else if (kind == int(SettingKind::String) && type == SQLITE_TEXT) {
      const unsigned char* t = sqlite3_column_text(sel, 2);
      m_values[std::move(key)] =
          std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(sel, 2)));
    } else {
      ++skipped;
    }
  }
  sqlite3_finalize(sel);
  if (rc != SQLITE_DONE) return fail(rc, SqliteMessage(m_db, rc));
  SetKeepLogOnClose(m_db, false);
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
        Log::Error("Settings file \"{}\" is unusable ({}); kept it as \"{}\" and started a fresh store.", shown,
                   error, aside.string());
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
    Log::Error("Settings file \"{}\" cannot be opened ({}); running on an in-memory store, nothing will be kept.", shown,
               error);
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
  for (sqlite3_stmt** s :
       {&m_stmtUpsert, &m_stmtDelete, &m_stmtDeleteAll, &m_stmtBegin, &m_stmtCommit, &m_stmtRollback}) {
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
  MarkDirty(key);
}

void SettingsStore::SetInt(std::string_view key, int32_t value) { SetValue(key, value); }
void SettingsStore::SetFloat(std::string_view key, float value) { SetValue(key, value); }
void SettingsStore::SetString(std::string_view key, std::string_view value) { SetValue(key, std::string(value)); }

void SettingsStore::Delete(std::string_view key) {
  auto it = m_values.find(key);
  if (it == m_values.end()) return;
  m_values.erase(it);
  MarkDirty(key);
}

void SettingsStore::DeleteAll() {
  m_values.clear();
  m_dirty.clear();
  m_clearAll = true;
}

bool SettingsStore::WriteDirty(std::string& error) {
  auto step = [&](sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      error = SqliteMessage(m_db, rc);
      return false;
    }
    return true;
  };
  if (!step(m_stmtBegin)) return false;
  bool ok = true;
  if (m_clearAll) ok = step(m_stmtDeleteAll);
  for (auto k = m_dirty.begin(); ok && k != m_dirty.end(); ++k) {
    const std::string& key = *k;
    auto it = m_values.find(key);
    if (it == m_values.end()) {
      sqlite3_bind_text(m_stmtDelete, 1, key.data(), int(key.size()), SQLITE_STATIC);
      ok = step(m_stmtDelete);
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
      const std::string& s = std::get<std::string>(it->second);
      sqlite3_bind_text(m_stmtUpsert, 3, s.data(), int(s.size()), SQLITE_STATIC);
    }
    ok = step(m_stmtUpsert);
    sqlite3_clear_bindings(m_stmtUpsert);
  }
  if (ok && step(m_stmtCommit)) return true;
  if (!sqlite3_get_autocommit(m_db)) {
    std::string keep = error;
    step(m_stmtRollback);
    error = keep;
  }
  return false;
}

bool SettingsStore::Save() {
  if (m_dirty.empty() && !m_clearAll) return true;
  if (!m_db) {
    // An in-memory store whose database could not be made: the map is all there is.
    m_dirty.clear();
    m_clearAll = false;
    return true;
  }
  std::string error;
  if (!WriteDirty(error)) {
    if (!m_saveFailing)
      Log::Error("Settings cannot be saved to \"{}\" ({}); changes are kept and retried at the next save.",
                 InMemory() ? std::string(":memory:") : m_path.string(), error);
    m_saveFailing = true;
    return false;
  }
  if (m_saveFailing) Log::Info("Settings saved to \"{}\" again.", m_path.string());
  m_saveFailing = false;
  m_dirty.clear();
  m_clearAll = false;
  return true;
}

// ---------------------------------------------------------------------------
// Main store

namespace {

// The main store outlives every dynamically created static, the log's state
// included, so it is flushed and closed by an exit hook that runs before the
// log goes away: the log is made to exist first, then the hook is registered.
void EnsureExitHook() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  (void)Log::MinLevel();
  std::atexit([] { g_main.reset(); });
}

}  // namespace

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
