#pragma once

// The demo's chores, written by write_demo_content through the chore's own
// stream form: the loading overlay's chore, whose agents (named after the
// overlay's objects) sway the gull and dim the caption with the control
// values of their own resources; and the keeper's evening chore, holding
// its master cut inside it, which the records tour copies to the user
// folder and reads back.

#include <cstdint>
#include <string>

namespace DemoChore {

constexpr const char* kLoadingChoreName = "demo_loading.chore";
constexpr float kLoadingChoreLength = 2.0f;
constexpr const char* kGullAgent = "gull";
constexpr const char* kCaptionAgent = "caption";
// At half the chore the gull leans kGullLean degrees and the caption's
// opacity is kCaptionDim; both are back at the start and the end.
constexpr float kGullLean = 12.0f;
constexpr float kCaptionDim = 0.4f;
// The kind the overlay takes its values of.
constexpr uint32_t kOverlayValueKind = 5;

constexpr const char* kEveningChoreName = "demo_evening.chore";
constexpr const char* kEveningCutName = "demo_evening_cut.chore";
constexpr const char* kEveningAgent = "keeper";
constexpr float kEveningLength = 3.0f;

// The files into the folder; false when one could not be written.
bool WriteLoadingChore(const std::string& folder);
bool WriteEveningChore(const std::string& folder);

} // namespace DemoChore
