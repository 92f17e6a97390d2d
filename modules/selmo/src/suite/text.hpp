#pragma once

#include <string_view>

// `text` without ASCII white space at either end.
std::string_view trim(std::string_view text);

// True when `a` and `b` are equal ignoring ASCII letter case.
bool iequals(std::string_view a, std::string_view b);

// True when a content type names an event stream: its media type (before any ";", trimmed,
// in any letter case) is text/event-stream.
bool is_event_stream(std::string_view content_type);
