#pragma once
// HTML escaping of the request values that the test page shows.
#include <string>
#include <string_view>

namespace pindrel {

// text with, in one pass, every & written as &amp;, < as &lt;, > as &gt; and
// " as &quot;; every other byte unchanged. An & that already begins an entity
// is escaped like any other. Throws std::bad_alloc.
std::string EscapeHTML(std::string_view text);

}  // namespace pindrel
