#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmo::base {

// The member `name` of each object of a JSON text, exactly as the text writes its value: of the
// text's value when it is an object, or of each item when it is an array, in order. An item that
// is not an object, or has no such member, gives nullopt; a name written twice gives its last
// value. Empty when the text cannot be read as far as that (it is not JSON, say). Only the
// members' names are read, and the values asked for are taken as they stand, never converted:
// an id of 1e3 or of 18446744073709551616 comes back as those very bytes.
std::vector<std::optional<std::string>> member_texts(std::string_view text, std::string_view name);

} // namespace selmo::base
