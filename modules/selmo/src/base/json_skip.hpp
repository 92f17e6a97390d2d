#pragma once

// Crossing JSON values without reading them, in text that is well-formed or that a reader is
// about to judge anyway: on a faulty text they may stop anywhere, never past `end`.

// Past the closing quote of the string whose opening quote is at `p`: the first quote after it
// with an even number of backslashes before it. Null when there is none.
const char* skip_json_string(const char* p, const char* end);

// Past the value at `p`: a string, an object or an array to its closing bracket, anything else
// up to a comma, a closing bracket or a blank. Null when a string or a bracket is not closed.
const char* skip_json_value(const char* p, const char* end);
