#pragma once

#include <string>
#include <string_view>

namespace selmo::suite {

// What the client reads of a URL, always as libcurl reads it.

// True when `url` begins with a scheme ("http://"): libcurl would guess one for a URL without.
bool has_scheme(std::string_view url);

// "scheme://host:port" of an absolute URL, in lower case, the port filled in; empty when the URL
// cannot be read.
std::string origin_of(const char* url);

// The absolute URL a redirection's `location` names, read against the URL it answered; the
// location as it stands when it cannot be read.
std::string resolve(const char* url, const char* location);

} // namespace selmo::suite
