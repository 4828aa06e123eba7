// What an interrupted run left in its output: the whole rows to keep and the
// result rows they stand for, so that a resumed run fetches only the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

struct ResumePoint {
  // The header and every whole row; a cut last row lies after. 0: not even
  // the header is whole, the file starts over.
  std::uint64_t wholeBytes = 0;
  int rows = 0;
  WrittenRows written;  // (business identifier, office name) of each row kept
};

// The fields of one CSV line as this program writes it (every field quoted,
// a quote inside doubled); nullopt for any other line.
std::optional<std::vector<std::string>> ParseCsvLine(std::string_view line);

// Reads the bytes of a file (named `name` in messages) that an earlier run of
// `kind` wrote. nullopt with `error` set when it holds the other kind's rows
// or is not such a file.
std::optional<ResumePoint> ReadResumePoint(std::string_view bytes, RegistryKind kind,
                                           const std::string& name, std::string& error);

// ReadResumePoint of the file at `path`; nullopt also when it cannot be read.
std::optional<ResumePoint> ReadResumeFile(const std::filesystem::path& path, RegistryKind kind,
                                          std::string& error);

}  // namespace qv
