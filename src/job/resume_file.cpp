/*
 * Reads back a CSV file this program wrote to find how many of its bytes make up the header and
 * the whole rows, and which (business, office) pairs those rows hold. ReadResumeFile reads the
 * file and hands its bytes to ReadResumePoint. That function checks the header against both kinds
 * and parses each line ended by CR LF with ParseCsvLine.
 */
#include "job/resume_file.h"

#include "job/output_file.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "register/detail_pages.h"

namespace qv {

std::optional<std::vector<std::string>> ParseCsvLine(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (true) {
    // An empty line, or a field that does not open with a quote, is rejected; so is a trailing
    // comma, which arrives here with nothing left.
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    ++pos;
    std::string field;
    while (true) {
      if (pos >= line.size()) return std::nullopt;
      if (line[pos] == '"') {
        if (pos + 1 < line.size() && line[pos + 1] == '"') {
          field.push_back('"');
          pos += 2;
          continue;
        }
        ++pos;
        break;
      }
      field.push_back(line[pos++]);
    }
    fields.push_back(std::move(field));
    if (pos == line.size()) return fields;
    if (line[pos] != ',') return std::nullopt;
    ++pos;
  }
}

std::optional<ResumePoint> ReadResumeFile(const std::filesystem::path& path, RegistryKind kind,
                                          std::string& error) {
  const FileBytes file = ReadWholeFile(path);
  if (!file.readable) {
    error = PathUtf8(path) + ": cannot be read";
    return std::nullopt;
  }
  return ReadResumePoint(file.bytes, kind, PathUtf8(path), error);
}

std::optional<ResumePoint> ReadResumePoint(std::string_view text, RegistryKind kind,
                                           const std::string& name, std::string& error) {
  const RegistryKind other = kind == RegistryKind::MS ? RegistryKind::CT : RegistryKind::MS;

  // Killed before its header was whole, a run leaves nothing to keep.
  const std::string wholeHeader = CsvHeader(kind) + "\r\n";
  // Empty text, or a header cut short (for instance one missing its CR LF), gives a point of zero
  // bytes, so the file is emptied and the header written anew.
  if (text.size() < wholeHeader.size() && std::string_view(wholeHeader).starts_with(text)) {
    return ResumePoint{};
  }

  const std::size_t headerEnd = text.find("\r\n");
  const std::string_view header = text.substr(0, headerEnd);
  if (headerEnd == std::string_view::npos || header != CsvHeader(kind)) {
    error = header == CsvHeader(other) ? name + " holds rows of the other kind"
                                       : name + " was not written by this program";
    return std::nullopt;
  }

  const DetailProfile& profile = DetailProfileOf(kind);
  ResumePoint point;
  std::size_t start = headerEnd + 2;
  point.wholeBytes = start;
  // Only lines ended by CR LF are read, so the bytes after the last one, a row cut off while it
  // was written, stay out of wholeBytes. With a header and two whole rows, wholeBytes ends just
  // after the second row's CR LF.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string_view::npos;
       start = end + 2) {
    const auto fields = ParseCsvLine(text.substr(start, end - start));
    if (!fields || fields->size() != profile.fieldCount) {
      error =
          name + " was not written by this program (line " + std::to_string(point.rows + 2) + ")";
      return std::nullopt;
    }
    // Each pair is counted, so a business listed twice with the same office name counts 2.
    ++point.written[{(*fields)[profile.companyIdField], (*fields)[profile.officeNameField]}];
    ++point.rows;
    point.wholeBytes = end + 2;
  }
  return point;
}

}  // namespace qv
