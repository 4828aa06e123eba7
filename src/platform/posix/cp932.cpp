// CP932 conversion through glibc iconv.
#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <system_error>

#include "platform/cp932_chars.h"

namespace qv {

namespace {

// One iconv conversion descriptor, closed with its owner. A descriptor keeps
// conversion state, so each conversion opens its own.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::system_error(errno, std::generic_category(),
                              std::string("iconv_open ") + from + " -> " + to);
    }
  }
  ~IconvHandle() { iconv_close(cd_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  // Converts as much of `in` as it can, appending to `out`. Returns 0 when all
  // of it was converted, otherwise the errno that stopped it (EILSEQ: the bytes
  // at `in` have no form in the target; EINVAL: `in` ends inside a character).
  int Convert(std::string_view& in, std::string& out) {
    char buffer[4096];
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    int stopped = 0;
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
        stopped = errno;
        break;
      }
    }
    in = std::string_view(inPtr, inLeft);
    return stopped;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8, Cp932Failure* failure) {
  IconvHandle cd("CP932", "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  if (cd.Convert(utf8, out) == 0) return out;
  if (failure != nullptr) {
    std::size_t len = cp932_chars::Utf8SequenceLength(static_cast<unsigned char>(utf8.front()));
    failure->character = std::string(utf8.substr(0, len));
  }
  return std::nullopt;
}

std::string Cp932ToUtf8(std::string_view cp932, std::string_view replacement,
                        std::size_t& replaced) {
  IconvHandle cd("UTF-8", "CP932");
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  while (cd.Convert(cp932, out) != 0) {
    out.append(replacement);
    ++replaced;
    cp932.remove_prefix(cp932_chars::Cp932CharLength(cp932));
  }
  return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  std::size_t ignored = 0;
  return Cp932ToUtf8(cp932, "\xEF\xBF\xBD", ignored);
}

}  // namespace qv
