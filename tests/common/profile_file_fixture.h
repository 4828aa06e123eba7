// The settings-file tests' fixture: a fresh folder with a qvn.ini path in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qv {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("qv-profile-");
    path_ = dir_ / "qvn.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Store(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Stored() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Lists only the file names in dir_, so a test can check that no temporary file was left beside
  // qvn.ini.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
  fs::path path_;
};

}  // namespace qv
