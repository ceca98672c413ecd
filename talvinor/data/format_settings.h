#pragma once
// The locale's number, currency, date and time formats, as field texts use them.
#include <locale.h>

#include <memory>
#include <string>
#include <type_traits>

namespace talvinor {

// How a locale writes money: the POSIX monetary data of one locale.
struct TCurrencyFormat {
  std::string symbol = "$";
  std::string decimal_point = ".";
  std::string thousands_separator = ",";
  std::string grouping = "\3";  // group sizes from the right, as localeconv gives them
  int decimals = 2;
  bool positive_symbol_first = true;
  int positive_separation = 0;     // sep_by_space: 0, 1 or 2
  int positive_sign_position = 1;  // sign_posn: 0 to 4
  bool negative_symbol_first = true;
  int negative_separation = 0;
  int negative_sign_position = 1;
  std::string positive_sign;
  std::string negative_sign = "-";
};

// Owns a locale object made by newlocale.
struct TLocaleDeleter {
  void operator()(locale_t locale) const noexcept;
};
using TLocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, TLocaleDeleter>;

// The formats of the locale the program runs under. Defaults (the C and POSIX
// locales, and any locale that cannot be loaded): a point as decimal
// separator, "$1,234.50", dates as 4/12/1988, times as 2:05:09 PM.
struct TFormatSettings {
  std::string decimal_separator = ".";
  TCurrencyFormat currency;
  // The LC_TIME locale and its date and time formats (strftime patterns);
  // null for the built-in month/day/year and 12-hour defaults.
  TLocalePtr time_locale;
  std::string short_date_format;
  std::string long_time_format;
};

// Loads the formats from the environment: each category from LC_ALL, else
// its own variable (LC_NUMERIC, LC_MONETARY, LC_TIME), else LANG, else C.
// Nothing global changes: the program's own locale stays as it is.
TFormatSettings LoadFormatSettings();

// Whether LoadFormatSettings would read locale data under the environment
// as it is now: a category names a locale other than C and POSIX.
bool FormatsReadLocaleData();

// The formats of this process, loaded on first use and kept until the
// environment epoch moves on (a FastCGI request that brings other locale
// variables); the reference lives until then or until ResetFormatSettings.
const TFormatSettings& CurrentFormatSettings();

// Drops the kept formats, so that the next use loads them anew from the
// environment (for tests that change the locale variables).
void ResetFormatSettings() noexcept;

}  // namespace talvinor
