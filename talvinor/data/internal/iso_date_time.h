#pragma once
// The ISO 8601 texts in which the database stores dates and times.
#include <optional>
#include <string_view>

#include "base/date_time.h"

namespace talvinor {

// Reads the stored ISO 8601 forms: 'YYYY-MM-DD', 'HH:MM[:SS[.fraction]]' (the
// fraction is dropped) and a date, a blank or 'T', and a time. A date-time
// read from a bare date is at midnight. Nothing for any other text or for a
// date or time that does not exist (2023-02-29, 24:00:00).
std::optional<TDate> ParseIsoDate(std::string_view text);
std::optional<TTimeOfDay> ParseIsoTime(std::string_view text);
std::optional<TDateTime> ParseIsoDateTime(std::string_view text);

}  // namespace talvinor
