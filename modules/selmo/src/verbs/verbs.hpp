#pragma once

#include <string_view>

#include "cli/args.hpp"

// Each handler runs one verb and returns the exit status: 0 after success, 1 after failure.
// `json` selects the output form; `status` finds "--json" itself.
int cmd_status(const Args& args);
int cmd_generate(std::string_view kind, const Args& args, bool json);
int cmd_tts(const Args& args, bool json);
int cmd_render(const Args& args, bool json);
int cmd_project(const Args& args, bool json);
int cmd_compose(const Args& args, bool json);
int cmd_edit(const Args& args, bool json);
int cmd_stitch(const Args& args, bool json);
int cmd_gallery(const Args& args, bool json);
int cmd_import(const Args& args, bool json);
int cmd_duration(const Args& args, bool json);
