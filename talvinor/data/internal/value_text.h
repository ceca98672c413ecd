#pragma once
// The texts of field values: numbers, money, dates and times. Pure functions
// of the value and the formats; no locale is consulted behind their back.
#include <string>
#include <string_view>

#include "base/date_time.h"
#include "data/format_settings.h"

namespace talvinor {

// value rounded to 15 significant digits, without trailing zeros, a minus sign
// ahead of a negative value. Plain notation for 0 and for magnitudes from
// 0.0001 up to 15 digits before the separator (1003, 2.5, 0.0001); otherwise
// scientific: 1E-5, 1.5E20, -2.5E15. Infinities and NaN are "INF", "-INF", "NAN".
std::string FloatText(double value, std::string_view decimal_separator);

// value with exactly decimals digits after the separator, no grouping:
// 1234.5 with 2 decimals is "1234.50". Minus sign only when a digit is not 0.
std::string FixedText(double value, int decimals, std::string_view decimal_separator);

// value in the currency format: "$1,234.50", "-$1,234.50", "1.234,50 €".
std::string CurrencyText(double value, const TCurrencyFormat& format);

// The date in the short date format (4/12/1988; de_DE 12.04.1988).
std::string DateText(const TDate& date, const TFormatSettings& settings);
// The time in the long time format (2:05:09 PM; de_DE 14:05:09).
std::string TimeText(const TTimeOfDay& time, const TFormatSettings& settings);
// The date, then a blank and the time unless it is midnight to the second.
std::string DateTimeText(const TDateTime& date_time, const TFormatSettings& settings);

}  // namespace talvinor
