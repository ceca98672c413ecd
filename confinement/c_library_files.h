#pragma once
// The files that the C library reads by itself when a program asks it for
// local time or a locale, so that a confined program can still do both.
#include <string>
#include <vector>

namespace confinement {

// The time zone data: the zoneinfo folder, /etc/localtime unless it is a
// symbolic link into that folder, $TZDIR when set, and the file that TZ
// names when it names one (":/path" or "/path").
std::vector<std::string> TimeZoneFiles();

// The locale data: the locale archive and folders under /usr/lib/locale,
// the folders of $LOCPATH, and the locale alias list.
std::vector<std::string> LocaleFiles();

}  // namespace confinement
