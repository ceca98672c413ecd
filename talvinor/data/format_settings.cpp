#include "data/format_settings.h"

#include <langinfo.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/environment_epoch.h"

namespace talvinor {
namespace {

std::string CategoryLocaleName(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

bool IsCLocale(std::string_view name) { return name == "C" || name == "POSIX" || name.starts_with("C."); }

// The locale of one category, or null when it is C or cannot be loaded.
TLocalePtr LoadCategory(int mask, const char* category) {
  const std::string name = CategoryLocaleName(category);
  if (IsCLocale(name)) return nullptr;
  return TLocalePtr(newlocale(mask, name.c_str(), static_cast<locale_t>(nullptr)));
}

// Makes locale the calling thread's locale while it lives. The locale data is
// read through uselocale because nl_langinfo_l gives C data in a statically
// linked program; uselocale touches only this thread, never the process.
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(locale_t locale) : previous_(uselocale(locale)) {}
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;
  ~ScopedThreadLocale() { uselocale(previous_); }

 private:
  locale_t previous_;
};

// One of the locale's small numbers (digits, positions, flags), or fallback
// where the locale leaves it unset (CHAR_MAX).
int LocaleNumberOr(char value, int fallback) { return value == CHAR_MAX ? fallback : static_cast<int>(value); }

void LoadCurrency(locale_t locale, TCurrencyFormat& currency) {
  ScopedThreadLocale scope(locale);
  const lconv* data = localeconv();
  currency.symbol = data->currency_symbol;
  currency.decimal_point = data->mon_decimal_point;
  currency.thousands_separator = data->mon_thousands_sep;
  currency.grouping = data->mon_grouping;
  currency.decimals = LocaleNumberOr(data->frac_digits, 2);
  currency.positive_symbol_first = LocaleNumberOr(data->p_cs_precedes, 1) != 0;
  currency.positive_separation = LocaleNumberOr(data->p_sep_by_space, 0);
  currency.positive_sign_position = LocaleNumberOr(data->p_sign_posn, 1);
  currency.negative_symbol_first = LocaleNumberOr(data->n_cs_precedes, 1) != 0;
  currency.negative_separation = LocaleNumberOr(data->n_sep_by_space, 0);
  currency.negative_sign_position = LocaleNumberOr(data->n_sign_posn, 1);
  currency.positive_sign = data->positive_sign;
  currency.negative_sign = data->negative_sign;
  if (currency.decimal_point.empty()) currency.decimal_point = ".";
  if (currency.negative_sign.empty()) currency.negative_sign = "-";
}

// The formats kept, with the environment epoch they were loaded under.
struct TKeptSettings {
  std::optional<TFormatSettings> settings;
  std::uint64_t epoch = 0;
};

TKeptSettings& KeptSettings() {
  static TKeptSettings kept;
  return kept;
}

}  // namespace

void TLocaleDeleter::operator()(locale_t locale) const noexcept {
  if (locale != nullptr) freelocale(locale);
}

bool FormatsReadLocaleData() {
  for (const char* category : {"LC_NUMERIC", "LC_MONETARY", "LC_TIME"}) {
    if (!IsCLocale(CategoryLocaleName(category))) return true;
  }
  return false;
}

TFormatSettings LoadFormatSettings() {
  TFormatSettings settings;
  if (TLocalePtr numeric = LoadCategory(LC_NUMERIC_MASK, "LC_NUMERIC")) {
    ScopedThreadLocale scope(numeric.get());
    const std::string_view radix = nl_langinfo(RADIXCHAR);
    if (!radix.empty()) settings.decimal_separator = radix;
  }
  if (TLocalePtr monetary = LoadCategory(LC_MONETARY_MASK, "LC_MONETARY")) {
    LoadCurrency(monetary.get(), settings.currency);
  }
  if (TLocalePtr time = LoadCategory(LC_TIME_MASK, "LC_TIME")) {
    {
      ScopedThreadLocale scope(time.get());
      settings.short_date_format = nl_langinfo(D_FMT);
      settings.long_time_format = nl_langinfo(T_FMT);
    }
    settings.time_locale = std::move(time);
  }
  return settings;
}

const TFormatSettings& CurrentFormatSettings() {
  TKeptSettings& kept = KeptSettings();
  const std::uint64_t epoch = EnvironmentEpoch();
  if (!kept.settings || kept.epoch != epoch) {
    kept.settings.reset();
    kept.settings.emplace(LoadFormatSettings());
    kept.epoch = epoch;
  }
  return *kept.settings;
}

void ResetFormatSettings() noexcept { KeptSettings().settings.reset(); }

}  // namespace talvinor
