// Letter-case folding of code-page names, as the directory client does it.
#include "restore/name_case.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

iconv_t AsIconv(void* handle) { return static_cast<iconv_t>(handle); }

// Converts the whole name into *wide; false when a byte has no character.
bool ToWide(iconv_t converter, std::string_view name, std::wstring* wide) {
  constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  wide->assign(name.size(), L'\0');  // an 8-bit character is never more than one wide one
  char* in = const_cast<char*>(name.data());
  std::size_t inLeft = name.size();
  char* out = reinterpret_cast<char*>(wide->data());
  std::size_t outLeft = wide->size() * sizeof(wchar_t);
  if (iconv(converter, &in, &inLeft, &out, &outLeft) == kFailed || inLeft != 0) return false;
  wide->resize(wide->size() - outLeft / sizeof(wchar_t));
  return true;
}

wchar_t LowerAToZ(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

}  // namespace

NameCaseRule::NameCaseRule(std::uint16_t codePage)
    : toWide_(iconv_open("WCHAR_T", ("CP" + std::to_string(codePage)).c_str())),
      locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}

NameCaseRule::~NameCaseRule() {
  if (AsIconv(toWide_) != kNoConverter) iconv_close(AsIconv(toWide_));
  if (locale_ != nullptr) freelocale(static_cast<locale_t>(locale_));
}

std::wstring NameCaseRule::Folded(std::string_view name) const {
  std::wstring wide;
  if (AsIconv(toWide_) != kNoConverter && locale_ != nullptr &&
      ToWide(AsIconv(toWide_), name, &wide)) {
    for (wchar_t& c : wide) {
      c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), static_cast<locale_t>(locale_)));
    }
    return wide;
  }
  // Bytes stand for themselves; only A to Z fold.
  wide.clear();
  for (char c : name)
    wide.push_back(LowerAToZ(static_cast<wchar_t>(static_cast<unsigned char>(c))));
  return wide;
}
