// The names of what a process leaves behind, and the sweeps that remove what
// processes that have ended left.
#include "platform/leftovers.h"

#include <charconv>
#include <system_error>

#include "platform/files.h"
#include "platform/record_file.h"
#include "platform/temp_folder.h"
#include "platform/utf8_path.h"

namespace qv {

namespace {

// Both PrivateFolderPrefix and PrivateFolderOwner use this one start, so a name made by one is
// read back by the other.
constexpr std::string_view kFolderStart = "quorvane-";

// Decimal digits only, as a positive number.
std::optional<long> Number(std::string_view digits) {
  // from_chars stops at the first non-digit and reports overflow as an error; both, like an empty
  // string, zero or a leading minus, end in nullopt. "0042" reads as 42.
  long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0)
    return std::nullopt;
  return value;
}

bool AllDigits(std::string_view text) {
  // An empty serial or process number is refused here.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ".NAME." of a temporary of a file named `targetName`.
std::string TemporaryStart(std::string_view targetName) {
  std::string start(".");
  start.append(targetName).append(".");
  return start;
}

}  // namespace

// TemporaryName("index.db", 4321, 2) gives ".index.db.4321.2.tmp".
std::string TemporaryName(std::string_view targetName, long pid, unsigned serial) {
  return TemporaryStart(targetName)
      .append(std::to_string(pid))
      .append(".")
      .append(std::to_string(serial))
      .append(".tmp");
}

std::optional<long> TemporaryOwner(std::string_view name, std::string_view targetName) {
  const std::string start = TemporaryStart(targetName);
  // The start holds the whole target name with its dots, so a name with dots such as "index.db"
  // still matches.
  if (!name.starts_with(start) || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(start.size());
  // 4 is the length of ".tmp".
  name.remove_suffix(4);
  // Tracing ".index.db.4321.2.tmp": after trimming, "4321.2" is left, the dot is at 4, "2" is all
  // digits, and the owner is 4321.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || !AllDigits(name.substr(dot + 1))) return std::nullopt;
  return Number(name.substr(0, dot));
}

std::string PrivateFolderPrefix(long pid) {
  return std::string(kFolderStart) + std::to_string(pid) + "-";
}

std::optional<long> PrivateFolderOwner(std::string_view name) {
  if (!name.starts_with(kFolderStart)) return std::nullopt;
  name.remove_prefix(kFolderStart.size());
  const std::size_t dash = name.find('-');
  // At least one character must follow the dash. "quorvane-77-x" gives 77, but "quorvane-77-"
  // gives nullopt.
  if (dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
  return Number(name.substr(0, dash));
}

int RemoveStaleTemporaries(const std::filesystem::path& target) {
  // A bare name such as "index.db" is looked for in the working folder.
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string targetName = PathUtf8(target.filename());
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<long> owner =
        TemporaryOwner(PathUtf8(entry->path().filename()), targetName);
    // A running owner, this process included, keeps its file. The loop ends at the first iteration
    // error and returns the count so far.
    if (owner && ProcessEnded(*owner) && RemoveUnheldFile(entry->path())) ++removed;
  }
  return removed;
}

int PrivateTempFolder::RemoveStale(const std::filesystem::path& base) {
  int removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<long> owner = PrivateFolderOwner(PathUtf8(entry->path().filename()));
    // The owner is read from the name alone, so a folder is removed only when RemoveOwnFolder also
    // accepts it.
    if (owner && ProcessEnded(*owner) && RemoveOwnFolder(entry->path())) ++removed;
  }
  return removed;
}

}  // namespace qv
