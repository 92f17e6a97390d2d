#pragma once

#include "selmo_names.hpp"

#include <fstream>
#include <sstream>
#include <string>

// The bytes of `relative`, a path from the top of the source tree; empty when it cannot be read.
inline std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(SELMO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The help text as users see it, byte for byte: the golden file the tests hold the program to.
inline std::string golden_help() {
    return source_file("modules/selmo/tests/golden/help.txt");
}
