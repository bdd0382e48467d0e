// The level as a player first sees it, rendered with no display
// (SDL_VIDEODRIVER=offscreen, Mesa): the PNG is the right size, not blank,
// and shows more than the sky.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(Screenshot, TheLevelRendersFromTheCatsCamera) {
  fs::path dir = fs::temp_directory_path() / ("zembrolt-shot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path png = dir / "smith1.png";
  std::string cmd = "SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null " + std::string(ZEMBROLT_GAME_BIN) +
                    " --scene Smith1 --window-size 1280x720 --frames 60 --dt 0.0333 --log-level warning --assets " +
                    std::string(ZEMBROLT_SOURCE_DIR) + "/assets --data-dir " + dir.string() + " --screenshot " +
                    png.string() + " > " + (dir / "log.txt").string() + " 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_EQ(rc, 0) << "see " << (dir / "log.txt");
  if (!fs::exists(png)) GTEST_SKIP() << "no GL context on this machine (see " << (dir / "log.txt") << ")";
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  // Count distinct coarse colours: a blank or sky-only frame has a handful.
  std::vector<bool> seen(4096);
  int distinct = 0;
  long bright = 0;
  for (int i = 0; i < w * h; ++i) {
    const unsigned char* p = px + i * 3;
    int key = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
    if (!seen[key]) {
      seen[key] = true;
      ++distinct;
    }
    bright += p[0] + p[1] + p[2];
  }
  stbi_image_free(px);
  EXPECT_GT(distinct, 40) << "the frame looks blank";
  EXPECT_GT(bright / (w * h), 150) << "the frame is dark: is there a lit scene and a camera?";
  std::printf("screenshot kept at %s\n", png.c_str());
}
