#pragma once

#include <cstdint>
#include <string_view>

#include "cli/args.hpp"
#include "cli/json.hpp"
#include "suite/client.hpp"

// Appends `key` with the value of `option` as a string, when the option has a value.
void add_string(Json& object, std::string_view key, const Args& args, std::string_view option);

// Appends `key` with the value of `option` as an integer, when it reads as a signed 64-bit
// decimal; any other value is dropped in silence.
void add_integer(Json& object, std::string_view key, const Args& args, std::string_view option);

// Appends `key` with the value of `option` as a float (null for infinity and NaN), when it
// reads as a decimal floating-point number; any other value is dropped in silence.
void add_float(Json& object, std::string_view key, const Args& args, std::string_view option);

// Calls `tool` on `client` and shows the outcome; returns the exit status.
int call_and_show(bool json, Client& client, std::string_view tool, Json arguments);

// Reads the document at `path` (standard input when absent) into `object` as compact JSON text
// under "storyboard_json". Fails with the reader's message.
std::expected<void, std::string> add_storyboard(Json& object,
                                                std::optional<std::string_view> path);
