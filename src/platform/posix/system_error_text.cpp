// The C library's translations through a Japanese locale of its own; the
// process's locale is left as it is.
#include "platform/system_error_text.h"

#include <locale.h>
#include <string.h>

#include <memory>
#include <string_view>

namespace qv {

namespace {

struct LocaleFreer {
  void operator()(locale_t locale) const { ::freelocale(locale); }
};
using UniqueLocale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFreer>;

UniqueLocale OpenLocale(const char* name) {
  return UniqueLocale(::newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, name, locale_t{}));
}

}  // namespace

std::string JapaneseSystemErrorText(std::error_code error) {
  if (!error || error.category() != std::generic_category()) return {};
  // Made once, read by every thread; strerror_l writes nothing shared.
  static const UniqueLocale japanese = OpenLocale("ja_JP.UTF-8");
  static const UniqueLocale plain = OpenLocale("C");
  if (!japanese || !plain) return {};
  const std::string_view text = ::strerror_l(error.value(), japanese.get());
  // The C library gives its own English text where it has no translation.
  if (text == ::strerror_l(error.value(), plain.get())) return {};
  return std::string(text);
}

}  // namespace qv
