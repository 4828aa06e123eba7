// A private temporary folder: made under the user's runtime folder where there
// is one, else under the system's temporary folder, with a name no other
// process gets; removed with everything in it by its owner.
#pragma once

#include <filesystem>

namespace qv {

class PrivateTempFolder {
 public:
  PrivateTempFolder();  // Path() is empty when the folder could not be made
  ~PrivateTempFolder();
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv
