#pragma once
// Reading a text as a floating-point number, for search keys and parameters.
#include <string_view>

namespace talvinor {

// Which failure a text that does not read raises.
enum class TFloatFailure {
  // EVariantError: "Could not convert variant of type (String) into type
  // (Double)", or for a value beyond the double range "Overflow while
  // converting variant of type (String) into type (Double)".
  kVariant,
  // EConvertError: "'<text>' is not a valid floating point value", also for
  // a value beyond the double range.
  kConvert,
};

// Reads text as a decimal numeral: blanks at both ends are skipped; then an
// optional sign, digits with at most one decimal_separator among or around
// them (at least one digit), and an optional exponent (e or E, an optional
// sign, digits). A value too small for a double reads as 0 (or a denormal).
// Anything else, the empty text included, throws the failure chosen.
double TextToFloat(std::string_view text, std::string_view decimal_separator, TFloatFailure failure);

}  // namespace talvinor
