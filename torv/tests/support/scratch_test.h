#pragma once
// A GoogleTest fixture with a scratch folder: made before each test, removed after it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace torv::support {

// Gives each test a fresh folder; the test stops at once when none could be made.
class ScratchTest : public ::testing::Test {
 protected:
  // Names the folders "<prefix>-<random>".
  explicit ScratchTest(std::string_view prefix) : temp_(prefix) {}
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()) << "no scratch folder"; }

  // Returns the path of `name` inside the scratch folder.
  std::string file(std::string_view name) const { return temp_.file(name); }
  // Writes `data` to `relative` below the scratch folder, creating its folders.
  void write(std::string_view relative, std::string_view data) const {
    temp_.write(relative, data);
  }

 private:
  TempDir temp_;
};

}  // namespace torv::support
