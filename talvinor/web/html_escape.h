#pragma once
// HTML escaping of values that come from the request.
#include <string>
#include <string_view>

namespace talvinor {

// Writes & < > and the double quote as &amp; &lt; &gt; &quot;; every other
// byte is copied unchanged. Every value taken from the request (script name,
// path info, a field, a failure message) passes through here before it goes
// into a page; values from the database do not.
std::string HTMLEscape(std::string_view text);

// Appends what HTMLEscape gives for text to out, without a text of its own;
// a text with nothing to escape is appended in one piece.
void AppendHTMLEscaped(std::string& out, std::string_view text);

}  // namespace talvinor
