// Device language and the data folder: the two things the platform reads
// from the environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "engine/core/Log.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/DeviceLanguage.h"

namespace zb {
namespace {

// Sets (or unsets, with nullptr) environment variables for a scope.
class ScopedEnv {
 public:
  // Records the old value before changing it, with nullopt for a variable that was not set.
  // Setting one name twice adds two records.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // Newest first, so the oldest record of a name is applied last. LC_ALL is set three times in
    // one test below, and forward order would leave it at "ru_RU.UTF-8".
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(DeviceLanguageTest, PosixLocaleBecomesATag) {
  struct Case {
    const char* locale;
    const char* tag;
  } cases[] = {
      {"de_DE.UTF-8", "de-DE"}, {"ru_RU", "ru-RU"}, {"fr", "fr"}, {"sr_RS@latin", "sr-RS"}, {"C", ""}, {"POSIX", ""},
      {"C.UTF-8", ""},          {"", ""},
  };
  // The encoding and the @ modifier are dropped and the underscore becomes a hyphen; "C" and
  // "POSIX" name no language and give an empty tag.
  for (const Case& c : cases) EXPECT_EQ(LanguageTagFromPosixLocale(c.locale), c.tag) << c.locale;
}

TEST(DeviceLanguageTest, OverrideWinsAndReadsTheEnvironmentOtherwise) {
  SetDeviceLanguageOverride("ru-RU");
  EXPECT_EQ(DeviceLanguage(), "ru-RU");
  // The override must go first, or the environment would not be consulted.
  SetDeviceLanguageOverride(std::nullopt);

  ScopedEnv env;
  // These variables could outrank LANG, so the machine's own values are cleared.
  env.Set("LANGUAGE", nullptr);
  env.Set("LC_ALL", nullptr);
  env.Set("LC_MESSAGES", nullptr);
  env.Set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(DeviceLanguage().substr(0, 2), "de");
  env.Set("LANG", nullptr);
  env.Set("LC_ALL", "ru_RU.UTF-8");
  EXPECT_EQ(DeviceLanguage().substr(0, 2), "ru");
  env.Set("LC_ALL", "C");
  EXPECT_EQ(DeviceLanguage(), "");
}

TEST(DataDirTest, OverrideIsCreatedAndUsed) {
  test::TempDir tmp;
  const auto dir = tmp / "nested" / "data";
  // Neither folder level exists yet, so both have to be created.
  EXPECT_EQ(ResolveDataDir(dir.string()), dir);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(DataDirTest, OverrideThatIsAFileFailsWithOneLine) {
  test::TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  // Keeps the expected error off the test output; the capture still counts it.
  Log::SetStderrEnabled(false);
  LogCapture log;
  EXPECT_TRUE(ResolveDataDir((tmp / "file").string()).empty());
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
  Log::SetStderrEnabled(true);
}

TEST(DataDirTest, DefaultIsUnderTheXdgDataHome) {
  test::TempDir tmp;
  ScopedEnv env;
  // The environment is restored before the folder is removed, because env is declared after tmp.
  env.Set("XDG_DATA_HOME", tmp.Path().c_str());
  const auto dir = ResolveDataDir();
  EXPECT_EQ(dir, tmp / "zembrolt" / "zembrolt");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

}  // namespace
}  // namespace zb
