#pragma once

// The demo's story resources, written by write_demo_content: the language
// database of the harbour master's lines in English and German, the dialog
// that speaks them (it names the database it needs), and the keeper's wave,
// an animation of one keyframed value.

#include <string>

namespace DemoStory {

constexpr const char* kLanguageDBName = "demo.landb";
constexpr const char* kGreetingLine = "harbour_master_greeting.lang";
constexpr const char* kGreetingText = "Mind the tide, keeper.";
constexpr const char* kGreetingTextGerman = "Achte auf die Flut, Hüter.";
constexpr const char* kFarewellLine = "harbour_master_farewell.lang";
constexpr const char* kFarewellText = "The lamp must burn all night.";
constexpr const char* kFarewellTextGerman = "Die Lampe muss die ganze Nacht brennen.";

constexpr const char* kDialogName = "demo.dlog";
constexpr const char* kGreetingNode = "greeting";
constexpr const char* kFarewellNode = "farewell";

constexpr const char* kKeeperWaveName = "keeper_wave.anm";
constexpr const char* kKeeperWaveValue = "arm_raise";
constexpr float kKeeperWaveLength = 1.5f;

// The database, the dialog and the animation into the folder; false when
// one could not be written.
bool WriteStory(const std::string& folder);

} // namespace DemoStory
