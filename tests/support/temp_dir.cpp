/*
 * Makes fresh test folders under gtest's temp dir: UniqueTempPath adds a random number from one
 * generator, shared by every call, to the prefix, and MakeTempDir tries up to 100 such names
 * before throwing.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace qv::test {

namespace fs = std::filesystem;

fs::path UniqueTempPath(const std::string& prefix) {
  static std::mt19937_64 random{std::random_device{}()};
  return fs::path(::testing::TempDir()) / (prefix + std::to_string(random()));
}

fs::path MakeTempDir(const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = UniqueTempPath(prefix);
    // create_directory reports false for a folder that was already there.
    if (fs::create_directory(candidate)) return candidate;
  }
  throw std::runtime_error("cannot make a temporary folder for " + prefix);
}

}  // namespace qv::test
