// Fresh folders for tests.
#pragma once

#include <filesystem>
#include <string>

namespace qv::test {

// A fresh empty folder under the test temp dir, removed by the caller.
std::filesystem::path MakeTempDir(const std::string& prefix);

// A name under the test temp dir that no other test process uses.
std::filesystem::path UniqueTempPath(const std::string& prefix);

}  // namespace qv::test
