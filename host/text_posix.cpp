#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>

#include "host/text.h"

namespace host {
namespace {

constexpr std::size_t kChunkSize = 256;

// Runs the whole of in through cd. Any character that cannot be converted,
// or any conversion iconv counts as not reversible, fails the whole call and
// leaves *out untouched. The text is gathered in a buffer kept by the thread
// and then copied into *out, so an out reused across calls keeps its storage.
bool Convert(iconv_t cd, std::string_view in, std::string* out) {
  constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
  thread_local std::string result;
  result.clear();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char chunk[kChunkSize];
  while (inLeft > 0) {
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (done == kFailed && errno != E2BIG) return false;
    if (done != kFailed && done > 0) return false;  // replaced by a look-alike
    result.append(chunk, static_cast<std::size_t>(outPtr - chunk));
  }
  char* outPtr = chunk;
  std::size_t outLeft = sizeof chunk;
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == kFailed) return false;
  result.append(chunk, static_cast<std::size_t>(outPtr - chunk));
  out->assign(result);
  return true;
}

// The UTF-8 character-type locale, made once and kept for the process; the
// global locale is never touched.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

// "CP<n>" to UTF-8 and back, through glibc's iconv.
struct CodePageCodec::State {
  State(iconv_t to, iconv_t from) : toUtf8(to), fromUtf8(from) {}
  ~State() {
    iconv_close(toUtf8);
    iconv_close(fromUtf8);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  iconv_t toUtf8;
  iconv_t fromUtf8;
};

std::unique_ptr<CodePageCodec> CodePageCodec::Open(std::uint16_t codePage) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t toUtf8 = iconv_open("UTF-8", name.c_str());
  if (toUtf8 == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_t fromUtf8 = iconv_open(name.c_str(), "UTF-8");
  if (fromUtf8 == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(toUtf8);
    return nullptr;
  }
  return std::unique_ptr<CodePageCodec>(
      new CodePageCodec(std::make_unique<State>(toUtf8, fromUtf8)));
}

CodePageCodec::CodePageCodec(std::unique_ptr<State> state) : state_(std::move(state)) {}
CodePageCodec::~CodePageCodec() = default;

bool CodePageCodec::ToUtf8(std::string_view cp, std::string* utf8) const {
  return Convert(state_->toUtf8, cp, utf8);
}

bool CodePageCodec::FromUtf8(std::string_view utf8, std::string* cp) const {
  return Convert(state_->fromUtf8, utf8, cp);
}

char32_t FoldCharacter(char32_t c) {
  const locale_t locale = Utf8Locale();
  if (locale != static_cast<locale_t>(0)) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  }
  return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
}

}  // namespace host
