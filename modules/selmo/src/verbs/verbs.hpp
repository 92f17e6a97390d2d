#pragma once

#include <cstdint>

#include "verbs/plan.hpp"

namespace selmo::verbs {

// The tools of each verb that calls one of several, in the order of its row's tools (table.cpp):
// its planner names the tool it calls by these.
enum class ProjectTool : std::uint8_t { save, list, open };
enum class RenderTool : std::uint8_t { storyboard, draft };
enum class TtsTool : std::uint8_t { remote, local };

// The plans of the verbs that make one call. Each fails with the verb's usage message (or a
// document's read failure) before anything is sent.
std::expected<CallPlan, std::string> plan_generate(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_tts(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_render(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_project(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_compose(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_edit(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_stitch(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_gallery(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_import(const Verb& verb, const cli::Options& options);
std::expected<CallPlan, std::string> plan_duration(const Verb& verb, const cli::Options& options);

// The status report: asks both applications, prints its own report; 1 when neither answers.
int run_status(const cli::Options& options);

// Completes a timeline object in place: a top-level "aspect" is removed (the last member takes
// its place) and chooses the frame size; "width", "height", "fps" and "crf" are appended where
// missing. Members the document has are never changed. Other values are left alone.
void complete_timeline(Json& timeline);

} // namespace selmo::verbs
