#pragma once
// Persistent key-value settings: one SQLite database (WAL journal,
// synchronous=NORMAL) with one row per key and its kind. Reads come from an
// in-memory copy loaded at open; Set/Delete mark keys dirty and Save writes
// every dirty key in one transaction. A Set followed by a successful Save
// survives the process being killed right afterwards.
//
// Update() is the read-add-write form for values that accumulate (progress):
// inside one write transaction it first reloads the named keys from the
// file, so what another process sharing the file stored since is added to,
// not overwritten. Plain Set/Save stays last-writer-wins.
//
// The write-ahead log is never checkpointed inside a save: automatic
// checkpoints are off and a worker thread with its own connection runs
// PASSIVE checkpoints every few seconds and when asked (RequestCheckpoint,
// at moments nobody watches: scene loads, pause). Each round ends with a
// short quiet moment in which the worker copies what is left and starts the
// log over with a write of its own, so the log stays small and the sync of
// the new log's header is paid by the worker, not by the next save. During
// that moment Save waits and Update either waits or is skipped (Skip).
//
// Main thread only, like everything that touches the store; the checkpoint
// worker shares nothing with it but the file and that quiet moment.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace zb {

enum class SettingKind { Int = 0, Float = 1, String = 2 };

/// How Open ended. Every status still gives a usable store.
enum class SettingsOpenStatus {
  Opened,     ///< the file at the path was opened (or created) normally
  Recovered,  ///< the file was unusable: kept aside untouched, a fresh store was created at the path
  InMemory,   ///< nothing usable at the path: values live only until the process exits
};

class SettingsStore;

struct SettingsOpenResult {
  std::unique_ptr<SettingsStore> store;  ///< never null
  SettingsOpenStatus status = SettingsOpenStatus::Opened;
  std::string error;                 ///< why the file was not used as it was; empty when Opened
  std::filesystem::path movedAside;  ///< where the unusable file now lies (Recovered, or InMemory after a move)

  bool Ok() const { return status == SettingsOpenStatus::Opened; }
};

class SettingsStore {
 public:
  using Value = std::variant<int32_t, float, std::string>;

  /// Opens the database at `path`, creating it (and its folder) when absent.
  /// An unusable file is renamed to "<name>.bad-<YYYYMMDD-HHMMSS>" (with its
  /// -wal/-shm companions) and never deleted; one error line says what happened.
  static SettingsOpenResult Open(const std::filesystem::path& path);
  /// A store that keeps nothing after the process exits.
  static std::unique_ptr<SettingsStore> OpenInMemory();

  /// Flushes unsaved changes, then closes the database.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  bool Has(std::string_view key) const;
  std::optional<SettingKind> KindOf(std::string_view key) const;
  /// True when the file holds a row for `key` that cannot be read (its kind
  /// and value disagree, or an integer out of range). Such a row is left in
  /// the file until the key is set; Has() is false for it.
  bool IsUnreadable(std::string_view key) const;

  /// The stored value, or `def` when the key is absent or holds another kind.
  /// The default is never written to the store.
  int32_t GetInt(std::string_view key, int32_t def = 0) const;
  float GetFloat(std::string_view key, float def = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view def = {}) const;

  /// Sets the value (and its kind) in memory; Save makes it durable.
  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  void Delete(std::string_view key);
  /// Removes every key (saved at the next Save).
  void DeleteAll();

  /// Writes every change since the last Save in one transaction. Returns false
  /// (and logs once until a save succeeds again) when the write fails; the
  /// changes are kept and retried by the next Save.
  bool Save();
  /// True when changes are waiting for Save.
  bool HasUnsavedChanges() const { return !m_dirty.empty(); }

  /// One read-modify-write transaction: takes the write lock, reloads `keys`
  /// from the file (a key with an unsaved local change keeps it), runs
  /// `change` (which reads and sets through this store), then writes every
  /// change and commits. On failure (logged as Save does) the reloaded keys
  /// are as they were before the call, `change`'s sets to them are undone and
  /// false is returned; `change` is not run when the lock cannot be taken.
  ///
  /// With IfCheckpointing::Skip, an update that would have to wait for the
  /// worker's quiet moment (a few milliseconds, once a round) returns false
  /// at once instead, with nothing run, changed or logged: for a caller that
  /// saves every frame and keeps what it adds for the next frame.
  enum class IfCheckpointing { Wait, Skip };
  bool Update(std::initializer_list<std::string_view> keys, const std::function<void()>& change,
              IfCheckpointing ifCheckpointing = IfCheckpointing::Wait);

  /// Asks the checkpoint worker to fold the write-ahead log into the
  /// database soon (PASSIVE: never waits for readers or writers). Returns at
  /// once; a no-op for an in-memory store.
  void RequestCheckpoint();
  /// Checkpoints the worker has completed (for tests and diagnostics).
  uint64_t CheckpointsDone() const;
  /// Times the worker has started the log over itself (for tests and diagnostics).
  uint64_t LogRestarts() const;
  /// The write-ahead log file is cut back to this size when it starts over.
  static constexpr int64_t kLogSizeLimitBytes = 4 * 1024 * 1024;
  /// Seconds between the worker's own checkpoints (default 5).
  static constexpr int kCheckpointIntervalSeconds = 5;

  /// Where the database lives; empty for an in-memory store.
  const std::filesystem::path& Path() const { return m_path; }
  bool InMemory() const { return m_path.empty(); }
  size_t Count() const { return m_values.size(); }

  // ---- Process-wide main store (the one the game's settings use) ----

  /// The installed main store. With none installed, an in-memory store is
  /// installed and a warning says that nothing will be kept.
  static SettingsStore& Main();
  /// Installs `store` as the main store and returns the previous one (may be null).
  /// The main store is flushed and closed when the process exits normally.
  static std::unique_ptr<SettingsStore> SetMain(std::unique_ptr<SettingsStore> store);
  /// Opens `path` (an in-memory store when empty, with one warning) and installs it as the main store.
  static SettingsOpenStatus OpenMain(const std::filesystem::path& path);
  static bool HasMain();
  /// Registers `flush` (once per function), run before the main store is
  /// replaced (SetMain) or closed at exit while Main() is still that store:
  /// for callers that hold something back for a later save.
  static void AddMainFlush(void (*flush)());

 private:
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using ValueMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;
  using KeySet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

  SettingsStore() = default;
  // Opens `path` (empty: in memory), sets up the schema and loads every row.
  // On failure returns the SQLite result code and fills `error`.
  int Init(const std::filesystem::path& path, std::string& error);
  void Close();
  void MarkDirty(std::string_view key);
  template <typename T>
  void SetValue(std::string_view key, T value);

  class Checkpointer;
  enum class RowState { Absent, Ok, Unreadable };
  RowState ReloadKey(const std::string& key, std::optional<Value>& out);
  bool Step(sqlite3_stmt* st, std::string& error);
  bool WriteDirtyRows(std::string& error);
  void ReportSave(bool ok, const std::string& error);

  sqlite3* m_db = nullptr;
  std::unique_ptr<Checkpointer> m_checkpointer;
  KeySet m_unreadable;
  sqlite3_stmt* m_stmtSelectOne = nullptr;
  sqlite3_stmt* m_stmtUpsert = nullptr;
  sqlite3_stmt* m_stmtDelete = nullptr;
  sqlite3_stmt* m_stmtDeleteAll = nullptr;
  sqlite3_stmt* m_stmtBegin = nullptr;
  sqlite3_stmt* m_stmtCommit = nullptr;
  sqlite3_stmt* m_stmtRollback = nullptr;
  std::filesystem::path m_path;
  ValueMap m_values;
  KeySet m_dirty;
  bool m_clearAll = false;     // DeleteAll since the last save
  bool m_saveFailing = false;  // a failed save was logged; stay quiet until one succeeds
};

}  // namespace zb
