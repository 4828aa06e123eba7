#include "common/page_lines.h"

#include <fstream>
#include <iterator>

namespace qv {

std::vector<std::string> SplitPageLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Every line, also the last, is taken up to its line end or the text's end;
  // a line end that closes the text starts no further line.
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

bool LoadPageLines(const std::filesystem::path& pageFile, std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream in(pageFile, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  lines = SplitPageLines(bytes);
  return true;
}

}  // namespace qv
