#pragma once
// The bytes a name may hold where names are written inside other text: SQL
// parameters (":CustNo"), transparent tags ("<#CUSTLIST>") and alias names.
namespace talvinor {

// True for A-Z, a-z, 0-9 and "_".
constexpr bool IsNameChar(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace talvinor
