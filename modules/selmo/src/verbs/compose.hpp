#pragma once

#include "cli/json.hpp"

// Completes a timeline object in place: a top-level "aspect" is removed (the last member takes
// its place) and chooses the frame size; "width", "height", "fps" and "crf" are appended where
// missing. Members the document has are never changed. Other values are left alone.
void complete_timeline(Json& timeline);
