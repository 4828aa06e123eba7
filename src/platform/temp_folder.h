// A private temporary folder: made under the user's runtime folder where there
// is one, else under the system's temporary folder, with a name no other
// process gets; removed with everything in it by its owner. Its name holds its
// owner's process number, so that a folder whose owner was ended before it
// could remove it is known for one and removed when the next is made.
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

  // Removes the folders of owners that have ended from `base`: only folders
  // of this user with such a name, never through a link. How many went.
  static int RemoveStale(const std::filesystem::path& base);

 private:
  std::filesystem::path path_;
};

}  // namespace qv
