// stitch: the paths in order, then the numbers; planned in-process from the command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"

using namespace plan_checks;

// Positionals, "-" included, become image_paths in order. width, height and fps go out in that
// fixed order whatever their order on the command line. Only the first --fps counts, and 2.5 or
// "x" is dropped while -2 is kept.
TEST(StitchVerb, SendsPathsInOrderThenTheNumbers) {
    expect_calls(
        App::studio,
        {
            {{"stitch", "a.png", "b.png", "c.mp4", "--audio", "m.mp3", "--seconds", "3"},
             R"({"name":"stitch_video","arguments":{"image_paths":["a.png","b.png","c.mp4"],"audio_path":"m.mp3","seconds_per_image":3}})"},
            {{"stitch", "--fps", "30", "--height", "1920", "a.png", "--width", "1080", "--seconds",
              "2.5"},
             R"({"name":"stitch_video","arguments":{"image_paths":["a.png"],"width":1080,"height":1920,"fps":30}})"},
            {{"stitch", "a.png", "-", "--fps", "24", "--fps", "30"},
             R"({"name":"stitch_video","arguments":{"image_paths":["a.png","-"],"fps":24}})"},
            {{"stitch", "a.png", "--seconds", "-2", "--width", "x"},
             R"({"name":"stitch_video","arguments":{"image_paths":["a.png"],"seconds_per_image":-2}})"},
        });
}

// --audio consumes its value, so m.mp3 is never taken as a path.
TEST(StitchVerb, NeedsAPath) {
    expect_usage_errors({
        {{"stitch"}, "stitch needs at least one image/clip path"},
        {{"stitch", "--audio", "m.mp3"}, "stitch needs at least one image/clip path"},
    });
}
