// The live line's text, in-process: what a progress notification shows and how a peer's control
// characters are made visible.

#include "selmo_names.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "fake_suite.hpp"
#include "frontend/live_line.hpp"

// progress_of gives progress over total as a whole percentage: 2 of 5 is 40%, and 7 of 3 is capped
// at 100%. A total of 0 shows the raw progress, as does a missing one (0.5). An empty message adds
// nothing, and any other method or a response yields "".
TEST(LiveLineText, ReadsProgressNotificationsAndShowsControlCharacters) {
    const struct {
        Json message;
        std::string want;
    } k_cases[] = {
        {McpApp::progress(2, 5, "encoding"), "40% encoding"},
        {McpApp::progress(3, 3, ""), "100%"},
        {McpApp::progress(7, 3, "past the end"), "100% past the end"},
        {McpApp::progress(1, 0, "no total"), "1 no total"},
        {Json{{"method", "notifications/progress"}, {"params", {{"progress", 0.5}}}}, "0.5"},
        {Json{{"method", "notifications/progress"}, {"params", {{"message", "warming up"}}}},
         "warming up"},
        {Json{{"method", "notifications/message"}, {"params", {{"progress", 1}}}}, ""},
        {Json{{"id", 2}, {"result", Json::object()}}, ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(to_text(c.message));
        EXPECT_EQ(c.want, progress_of(c.message));
    }
    // live_line_text joins the verb, "on the" and the suite, seconds to one decimal, and the text
    // with middle dots. ESC shows as ^[, CR as ^M and the C1 byte as M-^[, while line feed and tab
    // each become a space.
    EXPECT_EQ("edit on the studio \u00b7 1.5s \u00b7 50% ^[[2Jhi^M  x",
              live_line_text("edit", "studio", 1.5, "50% \x1b[2Jhi\r\n\tx"));
    EXPECT_EQ("t on the editor \u00b7 0.0s \u00b7 aM-^[b", live_line_text("t", "editor", 0,
                                                                          "a\xc2\x9b"
                                                                          "b"));
}
