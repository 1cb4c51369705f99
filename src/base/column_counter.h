// The columns a terminal gives text: what tables and lines that must fit a
// window count their widths with.
//
// The widths are the C library's (wcwidth) under the first UTF-8 character
// type that loads of "C.UTF-8", "C.utf8" and the user's own (LC_ALL, else
// LC_CTYPE, else LANG); on a machine with none of them, utf8proc's tables,
// set to the C library's where the two part, give them instead, so that a
// listing keeps its borders in line there too.
//
// A ColumnCounter counts on the thread that made it and leaves that thread's
// locale as it found it; make one for each text, not one to share.
#pragma once

#include <locale.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

class ColumnCounter {
 public:
  ColumnCounter() = default;
  ~ColumnCounter();
  ColumnCounter(const ColumnCounter&) = delete;
  ColumnCounter& operator=(const ColumnCounter&) = delete;

  // Controls, the line and paragraph separators, combining marks and the
  // vowels and finals of a decomposed Hangul syllable 0; East Asian wide
  // characters 2; what the character type calls unprintable otherwise 1.
  std::size_t Columns(char32_t c) {
    // ASCII needs no locale: inline, as most text is.
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    return NonAsciiColumns(c);
  }
  // The sum over the characters of UTF-8 text; a byte that starts no
  // well-formed sequence is one U+FFFD.
  std::size_t Columns(std::string_view text);

 private:
  std::size_t NonAsciiColumns(char32_t c);

  bool loaded_ = false;
  locale_t utf8_{};
  locale_t previous_{};
};

// Loads a locale's character type by name, as newlocale does: the seam that
// lets a test take the machine's locales away.
class LocaleLoader {
 public:
  virtual ~LocaleLoader() = default;
  // The character type of the locale `name`, which the caller frees; none
  // (locale_t{}) when it cannot be loaded.
  virtual locale_t Load(const std::string& name) const = 0;
};

// Replaces the loader for the guard's lifetime; counters made meanwhile
// choose their character type with it (tests only; not thread-safe against
// counters in use).
class ScopedLocaleLoader {
 public:
  explicit ScopedLocaleLoader(const LocaleLoader& loader);
  ~ScopedLocaleLoader();
  ScopedLocaleLoader(const ScopedLocaleLoader&) = delete;
  ScopedLocaleLoader& operator=(const ScopedLocaleLoader&) = delete;

 private:
  const LocaleLoader* previous_;
};

}  // namespace base
