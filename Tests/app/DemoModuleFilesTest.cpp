// The module files the demo ships hold every key of their modules: content
// may change a module's defaults, never drop its keys. The key lists are
// the modules' own tables, written here as they are documented; each file
// is read as the game gets it (the demo's file wins over the set the engine
// builds) and its own keys, not its parents', are checked.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace {

struct ModuleKeys {
    const char* mpFile;
    std::initializer_list<const char*> mKeys;
};

const ModuleKeys kModules[] = {
    {"module_text.prop",
     {"Text Color", "Text Font", "Text Scale", "Non-Proportional Text Scale", "Text Kerning", "Text Leading",
      "Text Skew", "Text String", "Text Background", "Text Confine", "Text Alignment Horizontal",
      "Text Alignment Vertical", "Text Shadow Color", "Text Shadow Height", "Text Background Color", "Text Width",
      "Text Min Width", "Text Min Height", "Text Extrude X", "Text Extrude Y", "Text Offset", "Text Playback Speed",
      "Text Percent To Display", "Text Max Lines To Display", "Text Render Layer", "Text Dialog File",
      "Text Dialog Text Resource", "Text Dialog 2.0 File", "Text Dialog 2.0 Node Name", "Text Key Agent Name",
      "Text Key Name", "Text Key Format String", "Text Reference Screen Size", "Text World Space Z",
      "Text Alpha Multiply", "Text Background Alpha Multiply"}},
    {"module_text2.prop",
     {"Text Color", "Text Image Color", "Text Font", "Text Glyph Scale", "Text Image Scale", "Text Scale",
      "Text Scale Non-Proportional", "Text Kerning", "Text Leading", "Text Skew", "Text String", "Text Background",
      "Text Confine", "Text Alignment Horizontal", "Text Alignment Vertical", "Text Orientation",
      "Text Shadow Color", "Text Shadow Height", "Text Background Color", "Text Width", "Text Min Width",
      "Text Min Height", "Text Extrude X", "Text Extrude Y", "Text Offset", "Text Playback Speed",
      "Text Percent To Display", "Text Max Lines To Display", "Text Render Layer", "Text Dialog 2.0 File",
      "Text Dialog 2.0 Node Name", "Text Key Agent Name", "Text Key Name", "Text Key Format String",
      "Text Reference Screen Size", "Text Alpha Multiply", "Text Background Alpha Multiply",
      "Text Distance Field Smoothness", "Text Pixels Per World Unit", "Text Depth Test", "Text Double Sided",
      "Text Render After Post-Effects"}},
    {"module_sound_music_interface.prop",
     {"Sound Music - Event Name", "Sound Music - Wav Filename (Legacy)", "Sound Music - Volume",
      "Sound Music - Fade Time", "Sound Music - Play", "Sound Music - Event is Looping",
      "Sound Music - Don't Drift Across Scene Loads"}},
    {"module_sound_ambience_interface.prop",
     {"Sound Ambience - Definition", "Sound Ambience - Wav Filename (Legacy)", "Sound Ambience - Volume",
      "Sound Ambience - Play"}},
    {"module_soundevent_emitter.prop",
     {"Sound Event Emitter - Event Name", "Sound Event Emitter - Wav File Name (Legacy)",
      "Sound Event Emitter - Play in 3d (Legacy)", "Sound Event Emitter - Stream (Legacy)",
      "Sound Event Emitter - Min Distance (Legacy)", "Sound Event Emitter - Max Distance (Legacy)",
      "Sound Event Emitter - Volume", "Sound Event Emitter - Event is Looping", "Sound Event Emitter - Play",
      "Sound Event Emitter - Show 3d Spheres"}},
    {"module_sound_3d_params.prop",
     {"Sound3d: Min distance", "Sound3d: Max distance", "Sound3d: Draw Min/Max Spheres"}},
    {"module_sound_3d.prop",
     {"Sound3d: Filename", "Sound3d: Play", "Sound3d: Loop", "Sound3d: Volume", "Sound3d: Pitch",
      "Sound3d: Stream"}},
    {"module_voicespeaker.prop",
     {"Voice Speaker - Dialog Event", "Voice Speaker - 3D Dialog Event", "Voice Speaker - Sound Banks"}},
    {"module_footsteps.prop",
     {"Footsteps - Foot Nodes", "Footsteps - Sound files", "Footsteps - Material Sound files",
      "Footsteps - Volume Adjust", "Footsteps - Min Height", "Footsteps - Max Height",
      "Footsteps - Use Walk Animator", "Footsteps - Preload", "Footsteps - Bus",
      "Footsteps - Selected Footstep Bank", "Footsteps - Footstep Banks"}},
};

class DemoModuleFiles : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
    }
};

TEST_F(DemoModuleFiles, HoldEveryKeyOfTheirModule) {
    for (const ModuleKeys& module : kModules) {
        SCOPED_TRACE(module.mpFile);
        // A file the demo leaves to the engine's start-up is not checked here.
        if (!std::filesystem::exists(std::string(DEMO_GAME_FOLDER) + module.mpFile))
            continue;
        const Handle<PropertySet> handle{Symbol(module.mpFile)};
        PropertySet* const set = handle.Get();
        ASSERT_NE(set, nullptr);
        for (const char* key : module.mKeys)
            EXPECT_TRUE(set->ExistKey(Symbol(key), false)) << "'" << key << "' is missing";
    }
}

} // namespace
