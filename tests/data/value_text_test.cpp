#include "data/internal/value_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "test_database.h"

namespace talvinor {
namespace {

TEST(FloatText, FifteenDigitsPlainOrScientific) {
  struct Case {
    double value;
    const char* point;
    const char* comma;
  };
  // Plain notation runs from 0.0001 up to below 1E15; outside that range the scientific form is
  // used. The choice is made on the rounded digits: 999999999999999.9 rounds to sixteen digits and
  // so becomes 1E15. Rounding to 15 digits also turns 0.1 + 0.2, stored as slightly more than 0.3,
  // into "0.3".
  const Case cases[] = {
      {1003, "1003", "1003"},
      {2.5, "2.5", "2,5"},
      {0.0001, "0.0001", "0,0001"},
      {1e-5, "1E-5", "1E-5"},
      {1.5e20, "1.5E20", "1,5E20"},
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {-2.5, "-2.5", "-2,5"},
      {-1.5e-7, "-1.5E-7", "-1,5E-7"},
      {0.1 + 0.2, "0.3", "0,3"},
      {1.0 / 3, "0.333333333333333", "0,333333333333333"},
      {2.0 / 3, "0.666666666666667", "0,666666666666667"},
      {0.00012345, "0.00012345", "0,00012345"},
      {0.000099999, "9.9999E-5", "9,9999E-5"},
      {100, "100", "100"},
      {1e14, "100000000000000", "100000000000000"},
      {999999999999999, "999999999999999", "999999999999999"},
      {1e15, "1E15", "1E15"},
      {-2.5e15, "-2.5E15", "-2,5E15"},
      {123456789012345678.0, "1.23456789012346E17", "1,23456789012346E17"},
      // Rounding to 15 digits carries into a new digit before the separator.
      {999999999999999.9, "1E15", "1E15"},
      {0.000099999999999999999, "0.0001", "0,0001"},
      {1234.5678, "1234.5678", "1234,5678"},
      {std::numeric_limits<double>::infinity(), "INF", "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
      {std::nan(""), "NAN", "NAN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatText(c.value, "."), c.point) << c.value;
    EXPECT_EQ(FloatText(c.value, ","), c.comma) << c.value;
  }
}

TEST(FixedText, DecimalsWithoutGrouping) {
  EXPECT_EQ(FixedText(1234.5, 2, "."), "1234.50");
  EXPECT_EQ(FixedText(-1234.5, 2, ","), "-1234,50");
  // The sign goes when rounding leaves only zeros.
  EXPECT_EQ(FixedText(-0.001, 2, "."), "0.00");
  // 2.5 lies exactly between 2 and 3, and the tie goes to the even digit.
  EXPECT_EQ(FixedText(2.5, 0, "."), "2");
  EXPECT_EQ(FixedText(0.125, 3, "."), "0.125");
}

// The digits of fixed and 15-digit texts are those the C library's "%.*f"
// and "%.14e" give: correctly rounded, exact ties to the even digit, every
// digit of the largest doubles. Grouping splits any number of digits.
TEST(FixedText, RoundsAsTheCLibraryDoes) {
  // The int fills the "*" in the format. 400 bytes are enough for the largest double with seven
  // decimals: 309 digits, the point, seven more digits, a sign and the terminator.
  const auto printed = [](const char* format, int decimals, double value) {
    char text[400];
    std::snprintf(text, sizeof text, format, decimals, value);
    return std::string(text);
  };
  // Exact ties and near-ties in decimal, the extremes of the range.
  const double edges[] = {0.125,
                          0.375,
                          2.5,
                          3.5,
                          0.005,
                          1.005,
                          1.015,
                          2.675,
                          1e-300,
                          4.9e-324,
                          1e22,
                          1e23,
                          1.7976931348623157e308,
                          123456789.125,
                          0.045,
                          1234567.891,
                          9.995,
                          99.995};
  std::vector<double> values(std::begin(edges), std::end(edges));
  // Doubles spread over many magnitudes, the same on every run.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 2000; ++i) {
    // A xorshift step: it never turns a nonzero state into zero, so the sequence cannot get stuck,
    // and the fixed seed makes a failure repeatable.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The shift leaves 53 bits and the divisor is 2 to the 53rd, so the quotient is exact and lies
    // from 0 up to below 1.
    const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
    // The remainder less 100 gives binary exponents from -100 to 99.
    values.push_back(std::ldexp(mantissa, static_cast<int>(state % 200) - 100));
  }
  for (const double value : values) {
    for (const int decimals : {0, 2, 3, 7}) {
      EXPECT_EQ(FixedText(value, decimals, "."), printed("%.*f", decimals, value)) << value << " " << decimals;
      // No minus sign ahead of digits that are all zero.
      std::string negative = printed("%.*f", decimals, -value);
      // A text made up only of "-", "0" and "." is a negative zero, and its first character is the
      // sign. 0.005 negated and printed without decimals gives "-0", which becomes "0".
      if (negative.find_first_not_of("-0.") == std::string::npos) negative.erase(0, 1);
      EXPECT_EQ(FixedText(-value, decimals, "."), negative) << -value << " " << decimals;
    }
    if (value == 0) continue;
    // FloatText shows the 15 significant digits of "%.14e" (trailing zeros
    // dropped), whichever notation it takes.
    const std::string scientific = printed("%.*e", 14, value);
    // Takes the digit before the point and the 14 after it, leaving out the point and the
    // exponent.
    std::string digits = scientific.substr(0, 1) + scientific.substr(2, 14);
    const std::string text = FloatText(value, ".");
    std::string shown;
    // Stops before the "E" so that digits of the exponent are not counted; without an "E" the
    // whole text is read.
    for (char c : text.substr(0, text.find('E'))) {
      if (c >= '0' && c <= '9') shown += c;
    }
    // Zeros at both ends depend on the notation and say nothing about rounding. For 100 the two
    // strings are "100000000000000" and "100", and both shrink to "1". Only the digits are
    // compared here, not the place of the point.
    for (std::string* d : {&digits, &shown}) {
      d->erase(0, d->find_first_not_of('0'));
      d->erase(d->find_last_not_of('0') + 1);
    }
    EXPECT_EQ(shown, digits) << value << " " << text;
  }
  TCurrencyFormat grouped;
  // In the C library's form of grouping each byte is a group size and the last one repeats, so
  // this puts every digit in a group of its own.
  grouped.grouping = "\1";
  EXPECT_EQ(CurrencyText(1234567.5, grouped), "$1,2,3,4,5,6,7.50");
  EXPECT_EQ(CurrencyText(1e20, {}), "$100,000,000,000,000,000,000.00");
  const std::string largest = CurrencyText(1.7976931348623157e308, {});
  // One for the symbol, 309 digits, 102 separators between the 103 groups of three, and three for
  // the point and two decimals.
  EXPECT_EQ(largest.size(), 1 + 309 + 102 + 3);
  EXPECT_EQ(largest.substr(0, 13), "$179,769,313,");
}

TEST(CurrencyText, DefaultFormat) {
  const TCurrencyFormat dollars;
  struct Case {
    double value;
    const char* text;
  };
  // Rounding comes before grouping and before the sign: 999.996 turns into 1000.00 and gains a
  // separator, and -0.001 turns into zero and loses its minus.
  const Case cases[] = {
      {1234.5, "$1,234.50"},  {-1234.5, "-$1,234.50"},        {0, "$0.00"},   {-0.001, "$0.00"},
      {999.996, "$1,000.00"}, {1234567.891, "$1,234,567.89"}, {12, "$12.00"}, {123456, "$123,456.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(CurrencyText(c.value, dollars), c.text) << c.value;
}

TEST(CurrencyText, SymbolAndSignPositions) {
  TCurrencyFormat euro;
  euro.symbol = "€";
  euro.decimal_point = ",";
  euro.thousands_separator = ".";
  euro.positive_symbol_first = euro.negative_symbol_first = false;
  // A separation of 1 puts a blank between amount and symbol.
  euro.positive_separation = euro.negative_separation = 1;
  EXPECT_EQ(CurrencyText(1234.5, euro), "1.234,50 €");
  EXPECT_EQ(CurrencyText(-1234.5, euro), "-1.234,50 €");

  struct Case {
    bool symbol_first;
    int separation;
    int position;
    const char* text;
  };
  // The cases show the sign positions: 0 for parentheses around everything, 1 for a sign in front
  // of everything, 2 for one behind everything, 3 for one directly before the symbol and 4 for one
  // directly after it. Separation 1 sets the symbol, with any sign attached to it, apart from the
  // amount. Separation 2 puts the blank next to the sign: between sign and symbol where they
  // touch, as in "- $1.50", otherwise between sign and amount, as in "- 1.50$".
  const Case cases[] = {
      {true, 0, 0, "($1.50)"},  {true, 1, 0, "($ 1.50)"}, {false, 1, 0, "(1.50 $)"}, {true, 0, 1, "-$1.50"},
      {true, 1, 1, "-$ 1.50"},  {true, 2, 1, "- $1.50"},  {true, 0, 2, "$1.50-"},    {true, 1, 2, "$ 1.50-"},
      {true, 2, 2, "$1.50 -"},  {true, 2, 3, "- $1.50"},  {true, 0, 4, "$-1.50"},    {true, 1, 4, "$- 1.50"},
      {true, 2, 4, "$ -1.50"},  {false, 0, 1, "-1.50$"},  {false, 2, 1, "- 1.50$"},  {false, 1, 2, "1.50 $-"},
      {false, 2, 2, "1.50$ -"}, {false, 1, 3, "1.50 -$"}, {false, 2, 3, "1.50- $"},  {false, 0, 4, "1.50$-"},
  };
  for (const Case& c : cases) {
    TCurrencyFormat format;
    format.negative_symbol_first = c.symbol_first;
    format.negative_separation = c.separation;
    format.negative_sign_position = c.position;
    EXPECT_EQ(CurrencyText(-1.5, format), c.text) << c.symbol_first << " " << c.separation << " " << c.position;
  }
  // An empty positive sign leaves no stray blank where a sign would stand.
  TCurrencyFormat spaced;
  spaced.positive_separation = 2;
  EXPECT_EQ(CurrencyText(1.5, spaced), "$1.50");
}

TEST(DateTimeText, DefaultAndGermanFormats) {
  const TDate date{1988, 4, 12};
  struct Case {
    TTimeOfDay time;
    const char* c_time;
    const char* de_time;
  };
  // On the 12-hour clock hour 0 is 12 AM and hour 12 is 12 PM, with no leading zero; the German
  // form pads the hour to two digits.
  const Case cases[] = {
      {{14, 5, 9}, "2:05:09 PM", "14:05:09"},
      {{0, 0, 0}, "12:00:00 AM", "00:00:00"},
      {{12, 30, 0}, "12:30:00 PM", "12:30:00"},
      {{9, 7, 3}, "9:07:03 AM", "09:07:03"},
  };
  {
    // Each locale has a block of its own, so the first is undone before the second is set. The
    // settings reference is used only inside the block, before the formats are reset at its end.
    data_test::ScopedLocale default_locale("C");
    const TFormatSettings& settings = CurrentFormatSettings();
    EXPECT_EQ(DateText(date, settings), "4/12/1988");
    EXPECT_EQ(DateText({2001, 11, 3}, settings), "11/3/2001");
    // Years of every width the stored form allows, without leading zeros.
    for (const int year : {0, 5, 10, 99, 100, 999, 1000, 9999}) {
      EXPECT_EQ(DateText({year, 1, 31}, settings), "1/31/" + std::to_string(year)) << year;
    }
    for (const Case& c : cases) EXPECT_EQ(TimeText(c.time, settings), c.c_time) << c.c_time;
    EXPECT_EQ(DateTimeText({date, {14, 5, 9}}, settings), "4/12/1988 2:05:09 PM");
    EXPECT_EQ(DateTimeText({date, {0, 0, 0}}, settings), "4/12/1988");
    // Only exact midnight drops the time; one second later it is shown in full.
    EXPECT_EQ(DateTimeText({date, {0, 0, 1}}, settings), "4/12/1988 12:00:01 AM");
  }
  {
    data_test::ScopedLocale german("de_DE.UTF-8");
    const TFormatSettings& settings = CurrentFormatSettings();
    EXPECT_EQ(DateText(date, settings), "12.04.1988");
    for (const Case& c : cases) EXPECT_EQ(TimeText(c.time, settings), c.de_time) << c.de_time;
    EXPECT_EQ(DateTimeText({date, {14, 5, 9}}, settings), "12.04.1988 14:05:09");
    EXPECT_EQ(DateTimeText({date, {0, 0, 0}}, settings), "12.04.1988");
  }
}

TEST(DateTimeText, ALocaleFormatIsWrittenWholeHoweverLongOrShort) {
  struct Case {
    const char* locale;
    std::string format;
    std::string text;
  };
  std::string ten_dates;
  // April 12, 1988 was a Tuesday, and "%c" in the C locale writes it in 24 characters, so ten of
  // them make 240 from a format of 20.
  for (int i = 0; i < 10; ++i) ten_dates += "Tue Apr 12 00:00:00 1988";
  // strftime returns 0 both when its buffer is too small and when the text is really empty. Code
  // built on it has to grow the buffer for the first case without retrying forever on the last.
  const Case cases[] = {
      // Twelve bytes of text for each byte of the format.
      {"C", "%c%c%c%c%c%c%c%c%c%c", ten_dates},
      {"C", "%d.%m.%Y", "12.04.1988"},
      // A text that is empty of itself.
      {"de_DE.UTF-8", "%p", ""},
  };
  for (const Case& c : cases) {
    TFormatSettings settings;
    // The settings own the locale handle, which is released with them after each case. newlocale
    // gives null for a locale that is not installed, and the assertion then ends the test and
    // names it.
    settings.time_locale.reset(newlocale(LC_TIME_MASK, c.locale, nullptr));
    ASSERT_TRUE(settings.time_locale) << c.locale;
    settings.short_date_format = c.format;
    EXPECT_EQ(DateText({1988, 4, 12}, settings), c.text) << c.locale << ' ' << c.format;
  }
}

TEST(FormatSettings, CategoriesFollowTheLocaleVariables) {
  struct Case {
    const char* all;
    const char* numeric;
    const char* monetary;
    const char* lang;
    const char* separator;
    const char* symbol;
  };
  // LC_ALL outranks the variable of a category, which outranks LANG. An empty LC_ALL counts as not
  // set, so the sixth case takes its comma from LC_NUMERIC. A locale that does not exist gives the
  // same result as "C".
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, ".", "$"},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", ",", "€"},
      {nullptr, "de_DE.UTF-8", nullptr, nullptr, ",", "$"},
      {nullptr, nullptr, "de_DE.UTF-8", "C", ".", "€"},
      {"C", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", ".", "$"},
      {"", "de_DE.UTF-8", nullptr, nullptr, ",", "$"},
      {"POSIX", nullptr, nullptr, nullptr, ".", "$"},
      {"xx_NOWHERE.UTF-8", nullptr, nullptr, nullptr, ".", "$"},
  };
  // A null value removes the variable, so nothing remains from the case before.
  const auto set = [](const char* name, const char* value) {
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.all);
    set("LC_NUMERIC", c.numeric);
    set("LC_MONETARY", c.monetary);
    set("LANG", c.lang);
    const TFormatSettings settings = LoadFormatSettings();
    EXPECT_EQ(settings.decimal_separator, c.separator) << c.all << c.numeric << c.monetary << c.lang;
    EXPECT_EQ(settings.currency.symbol, c.symbol) << c.all << c.numeric << c.monetary << c.lang;
  }
  // The environment belongs to the whole process, and tests that run later would see these values.
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_MONETARY", "LANG"}) ::unsetenv(name);
}

}  // namespace
}  // namespace talvinor
