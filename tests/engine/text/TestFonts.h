#pragma once
// The shipped main face and the Arabic fallback, loaded fresh for each test
// and dropped after it.
#include <gtest/gtest.h>

#include <string>

#include "engine/text/TextShaper.h"

namespace zb {

inline std::string FontPath(const char* file) { return std::string(ZEMBROLT_SOURCE_DIR) + "/assets/fonts/" + file; }

class WithShippedFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    TextShaper::ClearFonts();
    ASSERT_TRUE(TextShaper::AddFont(FontPath("DejaVuSans.ttf"), false));
    ASSERT_TRUE(TextShaper::AddFont(FontPath("NotoSansArabic-Regular.ttf"), false, "Arab"));
  }
  void TearDown() override { TextShaper::ClearFonts(); }
};

}  // namespace zb
