#include "base/column_counter.h"

#include <langinfo.h>
#include <utf8proc.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/strconv.h"

namespace base {
namespace {

class NewLocaleLoader : public LocaleLoader {
 public:
  locale_t Load(const std::string& name) const override {
    return newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
  }
};

struct LocaleLoaderInUse {
  explicit LocaleLoaderInUse(const LocaleLoader* first) : loader(first) {}
  std::mutex mu;
  const LocaleLoader* loader;
  // Turns at each change of loader, so that the character type is chosen again.
  unsigned generation = 0;
};

LocaleLoaderInUse& InUse() {
  static NewLocaleLoader process;
  static LocaleLoaderInUse inUse(&process);
  return inUse;
}

// The user's own comes last: a machine that has C.UTF-8 counts alike for
// every user.
locale_t FirstUtf8CharacterType(const LocaleLoader& loader) {
  std::vector<std::string> names = {"C.UTF-8", "C.utf8"};
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (std::string name = Getenv(variable); !name.empty()) {
      names.push_back(std::move(name));
      break;
    }
  }
  for (const std::string& name : names) {
    const locale_t type = loader.Load(name);
    if (type == locale_t{}) continue;
    if (std::strcmp(nl_langinfo_l(CODESET, type), "UTF-8") == 0) return type;
    freelocale(type);
  }
  return locale_t{};
}

// Loaded once for the process, and again only when a test puts another
// loader in force.
locale_t Utf8CharacterType() {
  static locale_t chosen{};
  static std::optional<unsigned> chosenIn;
  LocaleLoaderInUse& inUse = InUse();
  std::lock_guard lock(inUse.mu);
  if (chosenIn != inUse.generation) {
    if (chosen != locale_t{}) freelocale(chosen);
    chosen = FirstUtf8CharacterType(*inUse.loader);
    chosenIn = inUse.generation;
  }
  return chosen;
}

// Code points whose width the C library sets apart from utf8proc's.
struct WidthRange {
  char32_t first;
  char32_t last;
  std::size_t columns;
};
constexpr WidthRange kCLibraryWidths[] = {
    // The prepended concatenation marks: format characters that show a sign.
    {0x0600, 0x0605, 1},
    {0x06DD, 0x06DD, 1},
    {0x070F, 0x070F, 1},
    {0x0890, 0x0891, 1},
    {0x08E2, 0x08E2, 1},
    {0x110BD, 0x110BD, 1},
    {0x110CD, 0x110CD, 1},
    // The circled numbers on black squares and the hexagram symbols, wide as
    // the CJK blocks they stand among.
    {0x3248, 0x324F, 2},
    {0x4DC0, 0x4DFF, 2},
};

// utf8proc's width, but where it parts from the C library's: the vowels and
// finals of a decomposed Hangul syllable join its initial, a spacing mark
// takes at least the column it is named for, and the ranges above.
std::size_t LibraryColumns(char32_t c) {
  if (c < 0xA0) return 0;
  const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  if (property->boundclass == UTF8PROC_BOUNDCLASS_V ||
      property->boundclass == UTF8PROC_BOUNDCLASS_T) {
    return 0;
  }
  for (const WidthRange& range : kCLibraryWidths) {
    if (c >= range.first && c <= range.last) return range.columns;
  }
  const auto width = static_cast<std::size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)));
  if (property->category == UTF8PROC_CATEGORY_MC) return std::max<std::size_t>(width, 1);
  return width;
}

}  // namespace

ColumnCounter::~ColumnCounter() {
  if (utf8_ != locale_t{}) uselocale(previous_);
}

std::size_t ColumnCounter::NonAsciiColumns(char32_t c) {
  if (!loaded_) {
    loaded_ = true;
    utf8_ = Utf8CharacterType();
    if (utf8_ != locale_t{}) previous_ = uselocale(utf8_);
  }
  if (utf8_ == locale_t{}) return LibraryColumns(c);
  if (const int width = wcwidth(static_cast<wchar_t>(c)); width >= 0) {
    return static_cast<std::size_t>(width);
  }
  // What the C library calls unprintable keeps the count it always had.
  return c < 0xA0 || c == 0x2028 || c == 0x2029 ? 0 : 1;
}

std::size_t ColumnCounter::Columns(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Rune rune = DecodeRune(text, i);
    width += Columns(rune.value);
    i += rune.size;
  }
  return width;
}

ScopedLocaleLoader::ScopedLocaleLoader(const LocaleLoader& loader) {
  LocaleLoaderInUse& inUse = InUse();
  std::lock_guard lock(inUse.mu);
  previous_ = std::exchange(inUse.loader, &loader);
  ++inUse.generation;
}
ScopedLocaleLoader::~ScopedLocaleLoader() {
  LocaleLoaderInUse& inUse = InUse();
  std::lock_guard lock(inUse.mu);
  inUse.loader = previous_;
  ++inUse.generation;
}

}  // namespace base
