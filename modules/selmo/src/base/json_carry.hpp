#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text of messages (one message, or a batch of them) with the structured content of each
// message's result cut out where its bytes are already in compact form (json_compact.hpp): the
// cut values can go out as they came, and only what stays is read as a tree.
struct CutText {
    // The text with "null" in place of each cut value, and k_json_padding spare bytes after it.
    std::string rest;
    // The messages are a batch (an array), not one message.
    bool batch = false;
    struct Cut {
        // The message's place in the batch (0 for a lone message).
        std::size_t message = 0;
        // Where the value stands in the text, and its length.
        std::size_t offset = 0;
        std::size_t size = 0;
        // The value's text, to_text's bytes of it, when copied.
        std::vector<std::uint8_t> text;
    };
    std::vector<Cut> cuts;
};

// Cuts the structured content (an object or an array) out of each message of `text`, copying
// each value's text when `copy` is set. nullopt when none is in compact form, and whenever
// anything is in doubt: a message or result with a name written with an escape, or with "result"
// or "structuredContent" twice, or a structured value not in compact form. The text is not
// judged here: reading `rest` does that, and a fault it finds lies outside the cut values, at the
// same place as in `text`.
std::optional<CutText> cut_structured(std::string_view text, bool copy = true);
