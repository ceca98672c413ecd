#include "data/internal/text_to_float.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"

namespace talvinor {
namespace {

TEST(TextToFloat, ReadsNumeralsOfTheLocale) {
  struct Case {
    const char* text;
    const char* separator;
    double value;
  };
  // Blanks around a numeral are skipped, and digits may be missing on one side of the separator. A
  // value too small for a double, such as 1e-400, becomes 0 and is no failure.
  const Case cases[] = {
      {"1000", ".", 1000},   {"1000.0", ".", 1000}, {"1000,0", ",", 1000}, {"-2.5", ".", -2.5}, {"+7", ".", 7},
      {".5", ".", 0.5},      {"5.", ".", 5},        {"1e3", ".", 1000},    {"1E+3", ".", 1000}, {"2,5e-1", ",", 0.25},
      {" 1000 ", ".", 1000}, {"  -3", ".", -3},     {"1e-400", ".", 0},    {"007", ".", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToFloat(c.text, c.separator, TFloatFailure::kVariant), c.value) << c.text;
    EXPECT_EQ(TextToFloat(c.text, c.separator, TFloatFailure::kConvert), c.value) << c.text;
  }
}

TEST(TextToFloat, FailsWithTheChosenMessage) {
  struct Case {
    const char* text;
    const char* separator;
    bool overflow;
  };
  // Grouping, hexadecimal, "inf" and "nan" are refused although C's strtod knows the last three. A
  // tab is not skipped as a blank is.
  const Case cases[] = {
      {"abc", ".", false},    {"", ".", false},      {" ", ".", false},   {"1000,0", ".", false},
      {"1000.0", ",", false}, {"1,000", ".", false}, {"1e", ".", false},  {"e5", ".", false},
      {"-", ".", false},      {".", ".", false},     {"12a", ".", false}, {"1 000", ".", false},
      {"0x10", ".", false},   {"inf", ".", false},   {"nan", ".", false}, {"1\t", ".", false},
      {"1e999", ".", true},   {"-1e999", ".", true},
  };
  for (const Case& c : cases) {
    try {
      TextToFloat(c.text, c.separator, TFloatFailure::kVariant);
      ADD_FAILURE() << "no failure for '" << c.text << "'";
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.Message(), c.overflow ? "Overflow while converting variant of type (String) into type (Double)"
                                        : "Could not convert variant of type (String) into type (Double)")
          << c.text;
    }
    try {
      TextToFloat(c.text, c.separator, TFloatFailure::kConvert);
      ADD_FAILURE() << "no failure for '" << c.text << "'";
    } catch (const EConvertError& e) {
      // In this mode overflow has no message of its own, and the text is quoted as it was given,
      // blanks included.
      EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid floating point value") << c.text;
    }
  }
}

}  // namespace
}  // namespace talvinor
