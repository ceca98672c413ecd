// The read deadline's setting: which texts give a deadline, and which none.
#include "web/fastcgi_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace {

using std::chrono::microseconds;

// The whole text must be a plain decimal number: a sign, a blank, a unit or an exponent gives
// none. The upper bound is inclusive, so 86400 passes and 86400.5 does not. "0.0000001" is a tenth
// of a microsecond, less than the type can hold, and is refused as "0" is.
TEST(ParseReadDeadline, TakesAPositiveNumberOfSecondsUpToADay) {
  const struct {
    std::string_view text;
    std::optional<microseconds> deadline;
  } cases[] = {
      {"10", microseconds(10'000'000)},
      {"1", microseconds(1'000'000)},
      {"0.25", microseconds(250'000)},
      {"2.5", microseconds(2'500'000)},
      {"0.000001", microseconds(1)},
      {"86400", microseconds(86'400'000'000)},
      {"86400.5", std::nullopt},
      {"0", std::nullopt},
      {"0.0000001", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1s", std::nullopt},
      {"1e3", std::nullopt},
      {"ten", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
  };
  // An empty optional equals only another empty one, so a refused text cannot pass as a deadline
  // of zero.
  for (const auto& c : cases) EXPECT_EQ(talvinor::ParseReadDeadline(c.text), c.deadline) << c.text;
  EXPECT_EQ(talvinor::kDefaultReadDeadline, std::chrono::seconds(10));
}

}  // namespace
