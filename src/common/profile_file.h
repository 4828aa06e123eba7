// INI ("profile") file access with the classic Windows profile semantics,
// working on CP932 bytes: section and key names match without regard to ASCII
// case, a value is updated in place, a missing key is added after the last key
// of its section, a missing section is appended, every other line is kept, and
// each write reaches the file at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class ProfileFile {
 public:
  static constexpr std::size_t kMaxValueBytes = 2047;

  explicit ProfileFile(std::filesystem::path path);

  const std::filesystem::path& Path() const { return path_; }

  // The value (at most kMaxValueBytes bytes), or `fallback` when the file,
  // section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;

  // Decimal, or hexadecimal after "0x"/"0X"; nullopt for anything else,
  // a missing key included.
  std::optional<int> ReadNumber(std::string_view section, std::string_view key) const;

  // ReadNumber, with `fallback` where it gives nullopt.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

  // False when the file cannot be written; a read-only file is never
  // replaced. The first write removes what writers ended by force left
  // beside the file (see RemoveStaleTemporaries).
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);

 private:
  std::filesystem::path path_;
  bool swept_ = false;  // the temporaries of ended writers are removed once
};

}  // namespace qv
