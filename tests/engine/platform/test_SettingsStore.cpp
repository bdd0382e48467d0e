// The settings store: kinds, defaults, batching into saves, durability across
// a killed process, and what happens to a file that is not ours.

#include "engine/platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "TempDir.h"
#include "engine/core/Log.h"

namespace zb {
namespace {

using test::TempDir;

// Drives a key-value store kept in an SQLite file through opening, changing, saving and reopening,
// and checks what reaches the disk. Sets stay in memory until they are saved, so most tests close
// one store and open a second on the same file to read back real file contents. Forked children
// that kill themselves play the part of a crash, since no destructor runs in them. Raw bytes and
// raw SQL build the files that a store would not write itself, and captured log lines show how
// each was reported.
std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so a caller that relies on content has
  // to check for it.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content of an existing file; binary mode keeps the bytes as given.
void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Looks at the folder itself, not at subfolders. The order of the result is unspecified, so
// compare its size or sort it first.
std::vector<std::filesystem::path> FilesStartingWith(const std::filesystem::path& dir, const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
  return out;
}

// Runs raw SQL on a database file outside the store (to build odd files).
void RawSql(const std::filesystem::path& p, const char* sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(sqlite3_open(p.string().c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  // The message belongs to SQLite and is freed with its own function, after the check above has
  // printed it. Null is allowed here.
  sqlite3_free(err);
  sqlite3_close(db);
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and no
// database file.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetStderrEnabled(false); }
  void TearDown() override { Log::SetStderrEnabled(true); }

  // Hands the store over to the caller. A wrong status is recorded as a failure but does not stop
  // the test.
  std::unique_ptr<SettingsStore> OpenOk() {
    auto r = SettingsStore::Open(m_file);
    EXPECT_EQ(r.status, SettingsOpenStatus::Opened) << r.error;
    return std::move(r.store);
  }

  TempDir m_dir;
  // Built from m_dir, so it must stay declared after it.
  std::filesystem::path m_file = m_dir / "settings.db";
};

// ---------------------------------------------------------------------------
// Kinds and defaults

TEST_F(SettingsStoreTest, EachKindRoundTripsExactlyThroughTheFile) {
  const std::vector<int32_t> ints = {0, 1, -1, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()};
  // Includes negative zero, the largest float, the smallest normal one and a denormal, which a
  // detour through decimal text or flushing to zero could change.
  const std::vector<float> floats = {0.0f, -0.0f, 0.1f, 16.666664f, -83.333336f, FLT_MAX, FLT_MIN, 1e-45f};
  // Covers quotes that would break pasted SQL, an embedded zero byte that needs an explicit
  // length, and a long text of 100000 characters.
  const std::vector<std::string> strings = {"",
                                            "Player 12345",
                                            "Kätzchen 猫",
                                            "'); DROP TABLE settings; --",
                                            std::string("a\0b", 3),
                                            std::string(100000, 'x'),
                                            "637000000000000000"};
  {
    // The store lives in this block, so it is closed before the file is read again.
    auto store = OpenOk();
    for (size_t i = 0; i < ints.size(); ++i) store->SetInt("i" + std::to_string(i), ints[i]);
    for (size_t i = 0; i < floats.size(); ++i) store->SetFloat("f" + std::to_string(i), floats[i]);
    for (size_t i = 0; i < strings.size(); ++i) store->SetString("s" + std::to_string(i), strings[i]);
    ASSERT_TRUE(store->Save());
  }
  auto store = OpenOk();
  for (size_t i = 0; i < ints.size(); ++i) {
    EXPECT_EQ(store->KindOf("i" + std::to_string(i)), SettingKind::Int);
    // The default 99 is not among the stored values, so a lost key cannot pass for a stored one.
    EXPECT_EQ(store->GetInt("i" + std::to_string(i), 99), ints[i]);
  }
  for (size_t i = 0; i < floats.size(); ++i) {
    const float got = store->GetFloat("f" + std::to_string(i), 99.0f);
    EXPECT_EQ(store->KindOf("f" + std::to_string(i)), SettingKind::Float);
    EXPECT_EQ(got, floats[i]) << i;
    // Needed because -0.0f == 0.0f is true, so the comparison above would miss a lost sign.
    EXPECT_EQ(std::signbit(got), std::signbit(floats[i])) << i;
  }
  for (size_t i = 0; i < strings.size(); ++i) {
    // A decimal text must stay text (no numeric conversion by the column).
    EXPECT_EQ(store->KindOf("s" + std::to_string(i)), SettingKind::String);
    EXPECT_EQ(store->GetString("s" + std::to_string(i), "default"), strings[i]) << i;
  }
}

TEST_F(SettingsStoreTest, GetOfAnotherKindGivesTheDefaultAndSetChangesTheKind) {
  auto store = OpenOk();
  store->SetInt("k", 7);
  // Kinds are not converted: the stored int 7 gives the default 2.5, not 7.0.
  EXPECT_EQ(store->GetFloat("k", 2.5f), 2.5f);
  EXPECT_EQ(store->GetString("k", "d"), "d");
  EXPECT_TRUE(store->Has("k"));

  store->SetString("k", "seven");
  ASSERT_TRUE(store->Save());
  // Closes the old connection first. A bare assignment would open the new store while the old one
  // was still alive.
  store.reset();
  store = OpenOk();
  EXPECT_EQ(store->KindOf("k"), SettingKind::String);
  EXPECT_EQ(store->GetInt("k", -1), -1);
  EXPECT_EQ(store->GetString("k"), "seven");
}

TEST_F(SettingsStoreTest, DefaultsAreNeverWrittenBack) {
  {
    auto store = OpenOk();
    EXPECT_EQ(store->GetInt("SelSkin", 3), 3);
    EXPECT_EQ(store->GetFloat("MusicVol", 1.0f), 1.0f);
    EXPECT_EQ(store->GetString("MPNickname", "Player 1"), "Player 1");
    EXPECT_FALSE(store->Has("SelSkin"));
    // Reading with a default neither creates the key nor marks the store as changed.
    EXPECT_FALSE(store->HasUnsavedChanges());
    // Saving with nothing pending counts as success.
    EXPECT_TRUE(store->Save());
  }
  auto store = OpenOk();
  EXPECT_EQ(store->Count(), 0u);
  EXPECT_FALSE(store->Has("MusicVol"));
}

TEST_F(SettingsStoreTest, DeleteAndDeleteAllReachTheFile) {
  {
    auto store = OpenOk();
    store->SetInt("a", 1);
    store->SetInt("b", 2);
    store->SetInt("c", 3);
    ASSERT_TRUE(store->Save());
    store->Delete("a");
    // Deleting a key that does not exist must not make the save fail.
    store->Delete("never-there");
    store->Delete("b");
    store->SetInt("b", 20);  // re-set in the same batch wins
    ASSERT_TRUE(store->Save());
  }
  {
    auto store = OpenOk();
    EXPECT_FALSE(store->Has("a"));
    EXPECT_EQ(store->GetInt("b"), 20);
    EXPECT_EQ(store->GetInt("c"), 3);
    store->DeleteAll();
    // A set after DeleteAll in the same batch survives it, so "d" ends up as the only key.
    store->SetInt("d", 4);
    ASSERT_TRUE(store->Save());
  }
  auto store = OpenOk();
  EXPECT_EQ(store->Count(), 1u);
  EXPECT_EQ(store->GetInt("d"), 4);
}

TEST_F(SettingsStoreTest, FileIsInWalModeAndKeepsOneRowPerKeyWithItsKind) {
  {
    auto store = OpenOk();
    store->SetFloat("ExPoints", 1.5f);
    // The second set replaces the first, so the table must hold a single row with 2.5.
    store->SetFloat("ExPoints", 2.5f);
    store->SetInt("Level", 3);
    store->SetString("LastLogin", "42");
    ASSERT_TRUE(store->Save());
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(m_file.string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);
  // typeof shows how SQLite really stored each value, and the ordering makes the list comparable.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT key, kind, typeof(value) FROM settings ORDER BY key", -1, &st, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  // The text pointers are valid only until the next step, so each row is copied into a string at
  // once.
  while (sqlite3_step(st) == SQLITE_ROW)
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "/" +
                   std::to_string(sqlite3_column_int(st, 1)) + "/" +
                   reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  // Kind 0 is an int, 1 a float and 2 a string. The text "42" must keep the type text.
  EXPECT_EQ(rows, (std::vector<std::string>{"ExPoints/1/real", "LastLogin/2/text", "Level/0/integer"}));
}

TEST_F(SettingsStoreTest, RowsWhoseKindAndValueDisagreeAreSkippedWithAWarning) {
  { auto store = OpenOk(); }
  // One good row and three bad ones: text under the int kind, a kind outside 0 to 2, and
  // 4294967296, which is 2^32 and does not fit an int32.
  RawSql(m_file,
         "INSERT INTO settings VALUES('good', 0, 5);"
         "INSERT INTO settings VALUES('textAsInt', 0, 'five');"
         "INSERT INTO settings VALUES('badKind', 9, 1);"
         "INSERT INTO settings VALUES('tooBig', 0, 4294967296);");
  // Starts before the store is opened, because the warning comes from loading the rows.
  LogCapture log;
  auto store = OpenOk();
  EXPECT_EQ(store->GetInt("good"), 5);
  EXPECT_FALSE(store->Has("textAsInt"));
  EXPECT_FALSE(store->Has("badKind"));
  EXPECT_FALSE(store->Has("tooBig"));
  EXPECT_TRUE(log.Contains("ignored 3 row(s)", LogLevel::Warning));
}

TEST_F(SettingsStoreTest, UnreadableRowsStayInTheFileUntilTheirKeyIsSetOrDeleted) {
  { auto store = OpenOk(); }
  // Three rows that cannot be read: one to leave alone, one to overwrite and one to delete.
  RawSql(m_file,
         "INSERT INTO settings VALUES('keep', 0, 'five');"
         "INSERT INTO settings VALUES('set', 1, x'00');"
         "INSERT INTO settings VALUES('gone', 9, 1);");
  {
    auto store = OpenOk();
    for (const char* key : {"keep", "set", "gone"}) {
      EXPECT_TRUE(store->IsUnreadable(key)) << key;
      EXPECT_FALSE(store->Has(key)) << key;
    }
    store->SetInt("other", 1);
    store->SetFloat("set", 2.5f);
    store->Delete("gone");
    // The set clears the mark at once, before anything is saved.
    EXPECT_FALSE(store->IsUnreadable("set"));
    ASSERT_TRUE(store->Save());
  }
  auto store = OpenOk();
  EXPECT_TRUE(store->IsUnreadable("keep")) << "a save of other keys leaves it alone";
  EXPECT_EQ(store->GetFloat("set"), 2.5f);
  // Deleting works on a row that could not be read, although Has reported it as absent.
  EXPECT_FALSE(store->IsUnreadable("gone"));
  EXPECT_FALSE(store->Has("gone"));
}

TEST_F(SettingsStoreTest, UpdateAddsToWhatAnotherConnectionStoredSince) {
  auto a = OpenOk();
  auto b = OpenOk();  // both have read "n" as absent
  // Update reloads the named keys, runs the change on the fresh values and stores the result, so
  // the get inside the lambda sees what others have saved.
  auto add = [](SettingsStore& s, float v) { return s.Update({"n"}, [&] { s.SetFloat("n", s.GetFloat("n") + v); }); };
  ASSERT_TRUE(add(*a, 5.0f));
  ASSERT_TRUE(add(*b, 5.0f));
  // Store b opened while "n" was absent. From that old view it would store 5; after the reload it
  // adds 5 to the 5 from store a.
  EXPECT_EQ(b->GetFloat("n"), 10.0f);
  ASSERT_TRUE(add(*a, 1.0f));
  EXPECT_EQ(a->GetFloat("n"), 11.0f);

  // A plain set stays last-writer-wins, and an unsaved local set is not
  // replaced by the file's value when an update reloads the key.
  b->SetInt("skin", 2);
  ASSERT_TRUE(b->Save());
  // Left unsaved on purpose. The file holds 11, but the pending 100 wins over the reload, so the
  // update gives 101.
  a->SetFloat("n", 100.0f);
  ASSERT_TRUE(add(*a, 1.0f));
  EXPECT_EQ(a->GetFloat("n"), 101.0f);
  EXPECT_FALSE(a->Has("skin")) << "keys not named are not reloaded";
  EXPECT_EQ(OpenOk()->GetInt("skin"), 2) << "and the update does not write them";

  // A row that cannot be read is reported to the change, not guessed at.
  RawSql(m_file, "UPDATE settings SET kind = 0, value = 'x' WHERE key = 'n'");
  bool sawUnreadable = false;
  // The row now has the int kind with a text value. The 10 that b held before must not show
  // through inside the change.
  ASSERT_TRUE(b->Update({"n"}, [&] { sawUnreadable = b->IsUnreadable("n") && !b->Has("n"); }));
  EXPECT_TRUE(sawUnreadable);
}

TEST_F(SettingsStoreTest, SavesNeverCheckpointAndTheWorkerDoesWhenAsked) {
  auto store = OpenOk();
  const std::string page(4000, 'x');
  // Each save appends a page or more to the log: past SQLite's automatic
  // checkpoint (1000 pages), which must not run inside a save.
  for (int i = 0; i < 1200; ++i) {
    // Only four keys are reused, so the data stays small while the log grows. The appended number
    // makes each value new, which gives each save something to write.
    store->SetString("blob" + std::to_string(i % 4), page + std::to_string(i));
    ASSERT_TRUE(store->Save());
  }
  EXPECT_EQ(store->CheckpointsDone(), 0u);
  // The size before any checkpoint, to compare with the size after one.
  const auto small = std::filesystem::file_size(m_file);
  EXPECT_LT(small, 64u * 1024) << "nothing was folded into the database yet";
  store->RequestCheckpoint();
  // Polls for up to 500 * 10 ms = 5 seconds, since the worker finishes at a time of its own.
  for (int i = 0; i < 500 && store->CheckpointsDone() == 0; ++i) usleep(10000);
  ASSERT_GE(store->CheckpointsDone(), 1u);
  // Growth of the main file shows that pages were really moved out of the log.
  EXPECT_GT(std::filesystem::file_size(m_file), small);
  EXPECT_EQ(SettingsStore::OpenInMemory()->CheckpointsDone(), 0u);
}

// The write-ahead log's header: its checkpoint sequence number and salts
// change each time the log starts over.
std::string LogHeader(const std::filesystem::path& db) { return ReadBytes(db.string() + "-wal").substr(0, 32); }

// After a round the worker has started the log over with a write of its own:
// the new header is on disk before the next save, which then only appends.
TEST_F(SettingsStoreTest, TheWorkerStartsTheLogOverAndCutsItBack) {
  // The log header is recorded before and after the worker's round, so a changed header shows a
  // restart and an unchanged one shows a plain append.
  auto store = OpenOk();
  const std::string page(4000, 'x');
  for (int i = 0; i < 1500; ++i) {  // ~6 MB of log, past the size it is cut back to
    store->SetString("blob" + std::to_string(i % 4), page + std::to_string(i));
    ASSERT_TRUE(store->Save());
  }
  const std::filesystem::path wal = m_file.string() + "-wal";
  // The log must start above the limit, or the size check after the restart would prove nothing.
  ASSERT_GT(std::filesystem::file_size(wal), uintmax_t(SettingsStore::kLogSizeLimitBytes));
  const std::string before = LogHeader(m_file);
  store->RequestCheckpoint();
  // Waits for the restart itself and not just the checkpoint, because the header changes only with
  // the restart.
  for (int i = 0; i < 500 && store->LogRestarts() == 0; ++i) usleep(10000);
  ASSERT_EQ(store->LogRestarts(), 1u);
  const std::string restarted = LogHeader(m_file);
  EXPECT_NE(restarted, before) << "the worker wrote the new header";
  EXPECT_LE(std::filesystem::file_size(wal), uintmax_t(SettingsStore::kLogSizeLimitBytes));

  store->SetString("blob0", "after");
  ASSERT_TRUE(store->Save());
  EXPECT_EQ(LogHeader(m_file), restarted) << "the save appended to the log the worker started";
  // Closing and reopening shows that the values are complete across the database and the restarted
  // log.
  store.reset();
  auto again = OpenOk();
  EXPECT_EQ(again->GetString("blob0"), "after");
  // 1497 is the last index below 1500 that leaves 1 when divided by 4, so it was the last write to
  // "blob1".
  EXPECT_EQ(again->GetString("blob1"), page + "1497");
}

// Back to back, as a frame loop that saves every frame without pausing:
// updates that would wait for the worker are skipped with nothing run, the
// rest all count, and the log still starts over instead of growing.
TEST_F(SettingsStoreTest, SkippedUpdatesRunNothingAndTheLogStillStartsOver) {
  auto store = OpenOk();
  SettingsStore& s = *store;
  LogCapture log;
  // Counts how often the change ran, how often Update reported success and how often it was
  // called.
  int ran = 0, stored = 0, calls = 0;
  // Ends the loop after 20 seconds if the log does not restart, so the test fails instead of
  // hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s.LogRestarts() < 3 && std::chrono::steady_clock::now() < deadline) {
    // With Skip, an update that would have to wait returns false without calling the lambda, and
    // only a true result is counted as stored.
    if (s.Update(
            {"count"}, [&] { ++ran, s.SetInt("count", s.GetInt("count") + 1); }, SettingsStore::IfCheckpointing::Skip))
      ++stored;
    // Asks for a new round on every 200th call, so checkpoints overlap with the stream of updates.
    if (++calls % 200 == 0) s.RequestCheckpoint();
  }
  ASSERT_GE(s.LogRestarts(), 3u);
  // Equal counts mean that no change ran without being stored.
  EXPECT_EQ(ran, stored);
  EXPECT_EQ(s.GetInt("count"), stored);
  EXPECT_TRUE(log.Lines().empty()) << "a skipped update is not an error";
  // The log may pass its limit while a round is under way, but must stay below twice that size.
  EXPECT_LT(std::filesystem::file_size(m_file.string() + "-wal"), uintmax_t(2 * SettingsStore::kLogSizeLimitBytes));
  store.reset();
  EXPECT_EQ(OpenOk()->GetInt("count"), stored);
}

// ---------------------------------------------------------------------------
// Saving and durability

TEST_F(SettingsStoreTest, SetsAreBatchedUntilSave) {
  auto store = OpenOk();
  store->SetInt("a", 1);
  store->SetFloat("b", 2.0f);
  EXPECT_TRUE(store->HasUnsavedChanges());
  {
    // A second connection sees nothing before the save...
    auto peek = SettingsStore::Open(m_file);
    // Holds although both stores are open on the same file: the set is still only in the first
    // one's memory.
    EXPECT_FALSE(peek.store->Has("a"));
  }
  ASSERT_TRUE(store->Save());
  EXPECT_FALSE(store->HasUnsavedChanges());
  auto peek = SettingsStore::Open(m_file);  // ...and both values after it
  EXPECT_EQ(peek.store->GetInt("a"), 1);
  EXPECT_EQ(peek.store->GetFloat("b"), 2.0f);
}

TEST_F(SettingsStoreTest, ClosingTheStoreSavesPendingChanges) {
  {
    // No Save here: leaving the block destroys the store, and that alone must write the value.
    auto store = OpenOk();
    store->SetInt("unsaved", 5);
  }
  EXPECT_EQ(OpenOk()->GetInt("unsaved"), 5);
}

// A child process opens the store, writes, saves and is killed at once with
// SIGKILL: whatever it saved is there afterwards; a set it did not save is not.
TEST_F(SettingsStoreTest, ValueSavedRightBeforeSigkillSurvives) {
  constexpr int kRounds = 10;
  for (int round = 1; round <= kRounds; ++round) {
    // No store is open in the parent at this point, as an SQLite connection must not be carried
    // across a fork. The store opened further down is closed at the end of each round.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto r = SettingsStore::Open(m_file);
      // Each step has its own exit code, which the parent prints when the child was not killed.
      // _exit skips the exit handlers and static destructors inherited from the test process.
      if (!r.Ok()) _exit(2);
      r.store->SetInt("Level", round);
      r.store->SetFloat("ExPoints", float(round) + 0.25f);
      r.store->SetString("LastLogin", std::to_string(637000000000000000LL + round));
      if (!r.store->Save()) _exit(3);
      r.store->SetInt("NotSaved", round);
      // SIGKILL cannot be caught, so the store's destructor gets no chance to save the pending
      // set.
      raise(SIGKILL);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Makes sure the child died from a signal; an ordinary exit would mean that one of its steps
    // failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    auto store = OpenOk();
    EXPECT_EQ(store->GetInt("Level"), round);
    EXPECT_EQ(store->GetFloat("ExPoints"), float(round) + 0.25f);
    EXPECT_EQ(store->GetString("LastLogin"), std::to_string(637000000000000000LL + round));
    // Present only if something had flushed the store after the last Save, which would make the
    // other checks meaningless.
    EXPECT_FALSE(store->Has("NotSaved"));
  }
}

// ---------------------------------------------------------------------------
// Files that are not ours

// The same with read-add-write updates while the worker checkpoints: every
// committed update is there after the kill.
TEST_F(SettingsStoreTest, UpdatesCommittedWhileCheckpointingSurviveSigkill) {
  constexpr int kUpdates = 3000;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto r = SettingsStore::Open(m_file);
    if (!r.Ok()) _exit(2);
    SettingsStore& s = *r.store;
    for (int i = 0; i < kUpdates; ++i) {
      // An update that returns true must already be committed, since nothing else saves before the
      // kill.
      if (!s.Update({"count"}, [&] { s.SetInt("count", s.GetInt("count") + 1); })) _exit(3);
      // Asks for a checkpoint 30 times, at 0, 100 and so on up to 2900, so rounds fall between and
      // during updates.
      if (i % 100 == 0) s.RequestCheckpoint();
    }
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  // The exact count shows that no update was lost and none was applied twice.
  EXPECT_EQ(OpenOk()->GetInt("count"), kUpdates);
}

TEST_F(SettingsStoreTest, GarbageFileIsKeptAsideUntouchedAndReportedOnce) {
  std::string garbage;
  // A fixed formula gives the same bytes in every run, so the kept file can be compared with them.
  for (int i = 0; i < 5000; ++i) garbage += char((i * 131 + 7) & 0xff);
  WriteBytes(m_file, garbage);
  // The log beside the database has to move along with it. Left behind, it would sit next to the
  // fresh database under that database's log name.
  WriteBytes(m_dir / "settings.db-wal", "stale log");

  LogCapture log;
  auto r = SettingsStore::Open(m_file);
  EXPECT_EQ(r.status, SettingsOpenStatus::Recovered);
  EXPECT_FALSE(r.error.empty());
  ASSERT_FALSE(r.movedAside.empty());
  EXPECT_EQ(r.movedAside.parent_path(), m_dir.Path());
  EXPECT_EQ(r.movedAside.filename().string().rfind("settings.db.bad-", 0), 0u) << r.movedAside;
  EXPECT_EQ(ReadBytes(r.movedAside), garbage);
  EXPECT_EQ(ReadBytes(r.movedAside.string() + "-wal"), "stale log");

  // A single error line must name both the original path and the new one.
  ASSERT_EQ(log.Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log.Contains(m_file.string(), LogLevel::Error));
  EXPECT_TRUE(log.Contains(r.movedAside.string(), LogLevel::Error));

  // The fresh store lives at the original path and keeps what is saved.
  r.store->SetInt("SelSkin", 2);
  ASSERT_TRUE(r.store->Save());
  r.store.reset();
  // Clears the recovery messages so that the reopening is judged by itself.
  log.Clear();
  auto again = OpenOk();
  EXPECT_EQ(again->GetInt("SelSkin"), 2);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
}

TEST_F(SettingsStoreTest, MalformedSettingsTableIsKeptAsideUntouched) {
  // A valid SQLite file whose table has the expected name but other columns, so it is rejected for
  // its layout and not as unreadable data.
  RawSql(m_file, "CREATE TABLE settings(name TEXT, data BLOB); INSERT INTO settings VALUES('x', 'y');");
  // Read before the open, so any write made while inspecting the file would show as a difference.
  const std::string before = ReadBytes(m_file);

  LogCapture log;
  auto r = SettingsStore::Open(m_file);
  EXPECT_EQ(r.status, SettingsOpenStatus::Recovered);
  EXPECT_NE(r.error.find("malformed"), std::string::npos) << r.error;
  EXPECT_EQ(ReadBytes(r.movedAside), before);
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
  EXPECT_EQ(r.store->Count(), 0u);
}

// A foreign database whose last writes are still only in its write-ahead log
// (its writer was killed): rejecting it must neither checkpoint nor drop the log.
TEST_F(SettingsStoreTest, RejectedDatabaseKeepsItsWriteAheadLog) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(m_file.string().c_str(), &db) != SQLITE_OK) _exit(2);
    // In WAL mode these committed rows go to the log first. A normal close would fold them into
    // the main file and remove the log, hence the kill that follows.
    if (sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; CREATE TABLE settings(name TEXT, data BLOB);"
                     "INSERT INTO settings VALUES('progress', 'precious');",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      _exit(3);
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Both files are read before the store touches them; opening them with SQLite first could
  // already change them.
  const std::string mainBefore = ReadBytes(m_file);
  const std::string walBefore = ReadBytes(m_dir / "settings.db-wal");
  // Confirms that the child left its rows in the log; otherwise the test would not cover the case.
  ASSERT_FALSE(walBefore.empty());

  auto r = SettingsStore::Open(m_file);
  ASSERT_EQ(r.status, SettingsOpenStatus::Recovered);
  EXPECT_EQ(ReadBytes(r.movedAside), mainBefore);
  EXPECT_EQ(ReadBytes(r.movedAside.string() + "-wal"), walBefore);
  EXPECT_EQ(r.store->Count(), 0u);
}

TEST_F(SettingsStoreTest, SecondBadFileInTheSameSecondDoesNotOverwriteTheFirst) {
  WriteBytes(m_file, std::string(2048, 'A'));
  auto first = SettingsStore::Open(m_file);
  ASSERT_EQ(first.status, SettingsOpenStatus::Recovered);
  // Closes the fresh store before its file is overwritten with the second bad content.
  first.store.reset();
  WriteBytes(m_file, std::string(2048, 'B'));
  auto second = SettingsStore::Open(m_file);
  ASSERT_EQ(second.status, SettingsOpenStatus::Recovered);

  // The names must differ even when both files are moved aside within one second.
  EXPECT_NE(first.movedAside, second.movedAside);
  EXPECT_EQ(ReadBytes(first.movedAside), std::string(2048, 'A'));
  EXPECT_EQ(ReadBytes(second.movedAside), std::string(2048, 'B'));
  // Exactly two, so neither recovery left an extra file under this prefix.
  EXPECT_EQ(FilesStartingWith(m_dir.Path(), "settings.db.bad-").size(), 2u);
}

TEST_F(SettingsStoreTest, UnreachablePathRunsInMemoryAndSaysSo) {
  WriteBytes(m_dir / "notafolder", "x");
  // The parent is a plain file, so neither the folder nor the database can be created there.
  const auto path = m_dir / "notafolder" / "settings.db";

  LogCapture log;
  auto r = SettingsStore::Open(path);
  EXPECT_EQ(r.status, SettingsOpenStatus::InMemory);
  EXPECT_TRUE(r.store->InMemory());
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log.Contains("in-memory", LogLevel::Error));
  EXPECT_EQ(ReadBytes(m_dir / "notafolder"), "x");

  r.store->SetInt("a", 1);  // still a working store for this run
  EXPECT_TRUE(r.store->Save());
  EXPECT_EQ(r.store->GetInt("a"), 1);
}

TEST_F(SettingsStoreTest, MissingFolderIsCreated) {
  // Two folder levels are missing, and the store has to create both.
  const auto path = m_dir / "a" / "b" / "settings.db";
  auto r = SettingsStore::Open(path);
  EXPECT_EQ(r.status, SettingsOpenStatus::Opened) << r.error;
  r.store->SetInt("x", 1);
  EXPECT_TRUE(r.store->Save());
  EXPECT_TRUE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------------------
// Main store

TEST_F(SettingsStoreTest, MainFallsBackToMemoryWithAWarningAndCanBeReplaced) {
  // Takes the current main store out and keeps it, so the test starts with none and can put it
  // back at the end.
  auto saved = SettingsStore::SetMain(nullptr);
  {
    LogCapture log;
    SettingsStore& fallback = SettingsStore::Main();
    EXPECT_TRUE(fallback.InMemory());
    EXPECT_TRUE(log.Contains("in-memory", LogLevel::Warning));
    // The fallback is created once: the second call returns the same object and adds no second
    // warning.
    EXPECT_EQ(&SettingsStore::Main(), &fallback);
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  }
  auto mine = OpenOk();
  // Ownership moves into SetMain below, so the address is kept for the comparison.
  SettingsStore* raw = mine.get();
  auto previous = SettingsStore::SetMain(std::move(mine));
  // SetMain returns the store it replaces, here the in-memory fallback.
  EXPECT_TRUE(previous && previous->InMemory());
  EXPECT_EQ(&SettingsStore::Main(), raw);
  SettingsStore::SetMain(std::move(saved));
}

TEST_F(SettingsStoreTest, OpenMainInstallsTheFileOrMemory) {
  auto saved = SettingsStore::SetMain(nullptr);
  EXPECT_EQ(SettingsStore::OpenMain(m_file), SettingsOpenStatus::Opened);
  EXPECT_EQ(SettingsStore::Main().Path(), m_file);
  {
    LogCapture log;
    // An empty path means no file at all, which is logged as a warning and not as an error.
    EXPECT_EQ(SettingsStore::OpenMain({}), SettingsOpenStatus::InMemory);
    EXPECT_TRUE(SettingsStore::Main().InMemory());
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  }
  // Puts the earlier main store back for the tests that follow.
  SettingsStore::SetMain(std::move(saved));
}

// A process that sets a value on the main store and simply returns from
// main() (no explicit close) still has it saved: the exit hook flushes it.
TEST_F(SettingsStoreTest, MainStoreIsFlushedAtNormalExit) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child inherits the parent's main store through the fork and drops it before opening its
    // own.
    SettingsStore::SetMain(nullptr);
    if (SettingsStore::OpenMain(m_file) != SettingsOpenStatus::Opened) _exit(2);
    SettingsStore::Main().SetInt("atExit", 7);
    std::exit(0);  // runs exit hooks and static destructors, as returning from main does
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Unlike the kill tests, this child has to end normally, because the flush depends on the exit
  // hooks running.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(OpenOk()->GetInt("atExit"), 7);
}

}  // namespace
}  // namespace zb
