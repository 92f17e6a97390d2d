// import: every path as typed, then type and note; planned in-process from the command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"

using namespace plan_checks;

// Every positional is expected in paths in typed order, even "-" and the empty string, followed by
// type and then note wherever those options stood.
TEST(ImportVerb, SendsEveryPathAsTypedThenTypeAndNote) {
    expect_calls(
        App::studio,
        {
            {{"import", "a.png", "--note", "from the shoot", "--type", "image", "../b.mov"},
             R"({"name":"import_media","arguments":{"paths":["a.png","../b.mov"],"type":"image","note":"from the shoot"}})"},
            {{"import", "-", ""}, R"({"name":"import_media","arguments":{"paths":["-",""]}})"},
        });
}

// With no positional the plan is refused before any call; "image" and "n" are option values, not
// paths.
TEST(ImportVerb, NeedsAPathBeforeAnyConnection) {
    expect_usage_errors({
        {{"import"}, "import needs at least one file path"},
        {{"import", "--type", "image", "--note", "n"}, "import needs at least one file path"},
    });
}
