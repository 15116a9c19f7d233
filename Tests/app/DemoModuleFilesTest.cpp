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

// Checks that the module files in the demo's folder still hold the keys listed for them. A
// constant table pairs file names with key names. The fixture copies the demo's content into the
// game folder and starts the engine; the test then walks the demo's source folder, looks up each
// file name in the table and asks the engine for the property set of that name. The folder
// therefore decides which rows are used, while the contents come through the engine rather than
// from parsing files. A file without a row fails the test, but a row without a file goes
// unnoticed.
struct ModuleKeys {
    // Serves two purposes: it is compared with a directory entry's file name to pick the row, and
    // it then becomes the Symbol that names the set to load. It must be the bare file name with
    // its extension; "module_text" or a name with a folder in front would match no entry.
    const char* mpFile;
    // An initializer_list only points at its array and does not own it. The arrays here last as
    // long as kModules because the rows are brace-initialised in place at namespace scope. A
    // ModuleKeys whose list came from a temporary, for example by assigning a braced list to this
    // member later, would point at an array that is gone.
    std::initializer_list<const char*> mKeys;
};

// One row per file name. The order of rows, and of keys within a row, does not affect the result.
// The same key may stand in several rows, as "Selection Color" does for module_selectable.prop and
// module_trigger.prop, because each row is checked only against its own file. Key texts go to
// Symbol as written, so keep the documented spelling even where it varies within a row, as in
// "Depth Of Field Type" and "Depth of Field - Near". When the demo gains a module file, add its
// row here.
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
    {"module_after_effect.prop",
     {"Selectable"}},
    {"module_camera.prop",
     {"Field of View", "Field of View Scale", "Aspect Ratio", "Clip Plane - Near", "Clip Plane - Far",
      "Camera Push", "Cull Objects", "Exposure", "Exclude Agents", "Depth Of Field Enabled",
      "Depth of Field - Near", "Depth of Field - Far", "Depth of Field Fall Off - Near",
      "Depth of Field Fall Off - Far", "Depth of Field Max - Near", "Depth of Field Max - Far",
      "Depth Of Field Type", "Depth Of Field Blur Strength", "Depth Of Field Debug",
      "Depth Of Field Coverage Boost", "Exclude from Auto Director", "FX Color Enabled", "FX Color Tint",
      "FX Color Opacity", "FX Levels Enabled", "FX Levels Black Point", "FX Levels White Point",
      "FX Levels Intensity", "FX Radial Blur Enabled", "FX Radial Blur Intensity", "FX Radial Blur In Radius",
      "FX Radial Blur Out Radius", "FX Radial Blur Tint", "FX Radial Blur Tint Intensity", "FX Radial Blur Scale",
      "FX Motion Blur Enabled", "FX Motion Blur Intensity", "FX Motion Blur Movement Threshold Enabled",
      "FX Motion Blur Movement Threshold", "FX Motion Blur Rotation Threshold Enabled",
      "FX Motion Blur Rotation Threshold", "FX Delay Motion Blur", "Audio Listener Override",
      "Audio Player Origin Override", "Audio Reverb Event Snapshot Override"}},
    {"module_light.prop",
     {"Light Color", "Light Color Dark", "Light Intensity", "Light Intensity Diffuse", "Light Intensity Specular",
      "Light Max Distance", "Light Min Distance", "Light Shadow Max Distance", "Light Shadow Distance Falloff",
      "Light Shadow Cascades", "Light Shadow Bias", "Light Dimmer", "Light Color Correction",
      "Light Toon Priority", "Light Toon Opacity", "Light Type", "Light Key Light", "Light Groups",
      "Dynamic on LightMap", "Light Turned On", "Light Wrap Around", "Light Spot Inner Radius",
      "Light Spot Outer Radius", "Light Spot Texture", "Light Spot Alpha Mode", "Light Spot Alpha",
      "Light Render Layer", "Light Spot Texture Translate", "Light Spot Texture Scale", "Light Spot Texture Shear",
      "Light Spot Texture Shear Origin", "Light Spot Texture Rotate", "Light Spot Texture Rotate Origin",
      "Light Ambient Occlusion", "Light Rim Intensity", "Light Rim Wrap Around", "Light Rim Occlusion",
      "Light Static"}},
    {"module_lipsync.prop",
     {"Phoneme", "Phoneme Override", "Phoneme Table", "Phoneme Enable", "Mumble Mouth Animation",
      "Phoneme Base Animation"}},
    {"module_movieplayer.prop",
     {"Movie name", "Movie texture name", "Movie looping", "Movie playing", "Movie volume scale"}},
    {"module_nav_cam.prop",
     {"NavCam - Mode", "NavCam - Home Position", "NavCam - Trigger Horizontal Percentage",
      "NavCam - Trigger Vertical Percentage", "NavCam - Target Agent", "NavCam - Target Agent Node",
      "NavCam - Target Offset", "NavCam - Orbit Offset", "NavCam - Orbit Min", "NavCam - Orbit Max",
      "NavCam - Animation", "NavCam - Animation Time", "NavCam - Animation Min Time",
      "NavCam - Animation Max Time", "NavCam - Dampen", "NavCam - Locked", "NavCam - Interesting Agents",
      "NavCam - Reset on Activate", "NavCam - Orbit Relative", "NavCam - Dynamic Conversation Reference Agent",
      "NavCam - Dynamic Conversation Distance", "NavCam - Always Active"}},
    {"module_particleaffector.prop",
     {"Affector - Groups", "Affector - Enabled", "Affector - Type", "KillVolume - Extents", "Attractor - Strength",
      "Attractor - Life Drain", "Collider - Bounce", "Collider - Life Drain", "Attractor - Max Distance",
      "Force - Strength", "KillVolume - Kill Inside"}},
    {"module_particleemitter.prop",
     {"Emitter - Enabled", "Emitter - Kill Particles on disable", "Emitter - Local Space",
      "Emitter - Inherit Agent Scale", "Emitter - Effect Scale", "Emitter - Alpha Ref",
      "Emitter - Render Depth Test", "Emitter - Global Alpha", "Emitter - Global Camera Angle Alpha",
      "Emitter - Global Camera Angle Alpha Falloff", "Emitter - Global Color Correction",
      "Emitter - Global Speed Weight", "Emitter - Global Tint", "Emitter - Target Agent", "Emitter - Spawn Rate",
      "Emitter - Spawn Delay", "Emitter - Max Particles", "Emitter - Spawn Burst Duration",
      "Emitter - Spawn Angle", "Emitter - Spawn Shape", "Emitter - Spawn Volume Size",
      "Emitter - Spawn Volume Offset", "Emitter - Spawn Volume Sweep", "Emitter - Spawn Volume Randomization",
      "Emitter - Spawn Volume Thickness", "Emitter - Spawn Direction from Position",
      "Emitter - Spawn Randomize Initial", "Emitter - Local Position", "Emitter - Global Acceleration",
      "Emitter - PP Lifespan Min", "Emitter - PP Lifespan Max", "Emitter - PP Speed Min", "Emitter - PP Speed Max",
      "Emitter - Render Layer", "Emitter - Sprite", "Emitter - Sprite Animations", "Emitter - PP ScaleX",
      "Emitter - PP ScaleY", "Emitter - PP Scale Min", "Emitter - PP Scale Max", "Emitter - PP Rotation Min",
      "Emitter - PP Rotation Max", "Emitter - PP Rotation Scalar", "Emitter - PP Rotation Speed Min",
      "Emitter - PP Rotation Speed Max", "Emitter - PP Rotation Speed Scalar", "Emitter - PP Intensity Min",
      "Emitter - PP Intensity Max", "Emitter - PP Alpha Min", "Emitter - PP Alpha Max", "Emitter - PP Color Type",
      "Emitter - Trigger Enable", "Emitter - Constraint Type", "Emitter - Constraint Length",
      "Emitter - PP Bounce Min", "Emitter - PP Bounce Max", "Emitter - Sprite Animation Rate",
      "Emitter - Alpha Mode", "Emitter - Sort Mode", "Emitter - Properties", "Emitter - Property Animations",
      "Emitter - PP Color", "Emitter - Lighting Group", "Emitter - Particle Group",
      "Emitter - PP Inherit Velocity", "Emitter - PP Face Direction", "Emitter - Sprite Animation Smooth",
      "Emitter - Lighting Enable", "Emitter - Use Agent Visibility", "Emitter - Low Resolution",
      "Emitter - Soft Depth Test", "Emitter - PP Scale By Speed", "Emitter - Sprite Animation Type",
      "Emitter - Sprite Animation Cycles", "Emitter - Fade Near Start", "Emitter - Fade Near End",
      "Emitter - Fade Far Start", "Emitter - Fade Far End", "Emitter - Global Force", "Emitter - Global Drag",
      "Emitter - Global Attraction", "Emitter - Global Bounce", "Emitter - Global Life Update",
      "Emitter - Teleport Threshold", "Emitter - Time Scale", "Emitter - Pre Roll",
      "Emitter - PP Rotation Random Dir", "Emitter - PP Rotation Use Emitter Dir", "Emitter - Geometry Type",
      "Emitter - Geometry Pivot X", "Emitter - Geometry Pivot Y", "Emitter - Geometry Rotation",
      "Emitter - Force Linear Depth Write"}},
    {"module_path_to.prop",
     {"Enable Path To (script-enforced)", "Enable Pathing", "Distance Traveled", "Max Path Length", "Walk Radius",
      "Use Direction"}},
    {"module_renderable.prop",
     {"D3D Mesh", "D3D Mesh List", "Camera Facing", "Camera Facing Type", "Render Global Scale",
      "Render Axis Scale", "Render Layer", "Render Depth Test", "Render Depth Write", "Render Depth Write Alpha",
      "Render 3D Alpha", "Render Vertex Shader", "Render Pixel Shader", "Render Texture Overrides",
      "Render Lighting Groups", "Render Shadow Cast Group", "Render Shadow Receive Group", "Render Constant Alpha",
      "Render Color Write", "Render Force As Alpha", "Render Receive Shadows Intensity",
      "Render Depth Test Function", "Render Share Skeleton With Agent", "Render Cull", "Cast Shadow",
      "Receive Shadows", "Receive Shadow Intensity", "High Quality Shadow", "Render Toon Outline",
      "Toon Outline Color", "Override Toon Outline Color", "Receive Shadows Decal", "Receive Shadows Doublesided",
      "Fog Override settings", "Fog Mesh Enabled", "Fog Mesh Color", "Fog Mesh Near Plane", "Fog Mesh Far Plane",
      "Motion Blur Enabled", "Render Sorted Alpha Ref", "Render FX Color Enabled", "Render Emission Color",
      "Render Color Correction", "Render Constant Alpha Multiply", "Render Ambient Occlusion Lightmap",
      "Render Rim Bump Scale", "Render Static", "Render Mask Write", "Render Mask Test",
      "Render Disable Light Bake", "Render Brush Scale", "Render Brush Near Detail Bias",
      "Render Brush Far Detail Bias", "Render Brush Scale By Vertex", "Render Brush Force Enable",
      "Render LightEnv Reflection Enable", "Render LightEnv Enable", "Render LightEnv Intensity",
      "Render LightEnv Reflection Intensity", "Render LightEnv Node", "Force Write Linear Depth",
      "Render After Post-Effects", "Render Auto Focus Enable", "Render Material Time", "Render LOD Scale"}},
    {"module_selectable.prop",
     {"Extents Min", "Extents Max", "Selection Color", "Game Selectable", "Selectable force draw"}},
    {"module_sound_listener_interface.prop",
     {"Sound Listener - Listener Agent", "Sound Listener - Player Origin",
      "Sound Listener - Max Move Distance Before Lerp"}},
    {"module_sound_reverb_interface.prop",
     {"Sound Reverb - Snapshot", "Sound Reverb - Intensity"}},
    {"module_style.prop",
     {"Style Idles On", "Style Base Idle", "Style Idle", "Style Idle2", "Style Idle3", "Style Idle4",
      "Style Idle5", "Style Guide", "Style Guide2", "Style Guide3", "Style Guide4", "Style Guide5", "User Idle 1",
      "User Idle 2", "User Idle 3", "User Idle 4", "User Idle 5", "Style Idle Props 1", "Style Idle Props 2",
      "Style Idle Props 3", "Style Idle Props 4", "Style Idle Props 5"}},
    {"module_trigger.prop",
     {"Game Selectable", "Selection Color", "Extents Max", "Extents Min", "Trigger Entered Callback",
      "Trigger Exited Callback", "Trigger Target Name", "Trigger Enabled"}},
    {"module_vfx_group.prop",
     {"VFX Properties", "VFX Properties Index", "VFX Group Properties", "VFX Group Properties Index",
      "Enable Type", "Emitters - Trigger Enable", "Spawn - Automatic", "Emitters - Enabled",
      "Emitters - Spawn Delay", "Spawn - Delay", "Spawn - Delay Random Scale", "Emitters - Spawn Volume Offset",
      "Emitters - Local Position", "Emitters - Local Space", "Emitters - Inherit Agent Scale",
      "Emitters - Render Depth Test", "Emitters - Soft Depth Test", "Emitters - Render Layer",
      "Emitters - Max Particles", "Emitters - Effect Scale", "Emitters - Effect Scale Rand",
      "Emitters - Time Scale", "Emitters - Teleport Threshold", "Emitters - Fade Near Start",
      "Emitters - Fade Near End", "Emitters - Fade Far Start", "Emitters - Fade Far End",
      "Emitters - Spawn Burst Duration", "Emitters - Global Alpha", "Emitters - Global Speed Weight",
      "Emitters - Global Tint", "Emitters - Particle Group", "Emitters - Lighting Group",
      "Emitter - Lighting Enable", "Emitters - Pre Roll", "Emitters - Force Linear Depth Write"}},
    {"module_viewport.prop",
     {"Viewport Origin", "Viewport Size", "Viewport Camera", "Viewport Relative"}},
    {"module_walk_animator.prop",
     {"Walk Animation - Idle", "Walk Animation - Idle Face", "Walk Animation - Forward", "Walk Animation - Eyes",
      "Talking Idle", "Talking", "Walk Animation - Blend Animations", "Walk Animation - Fade In Time",
      "Walk Animation - Fade Out Time", "Walk Animation - Animation Set", "Look-at Target Node Name",
      "Look-at Target Node Position", "Look-at Target Node Offset", "Walk Animator - Walk Boxes",
      "Shadow Properties", "Turn Dampen", "Look-at Active", "Look-at Buffer Angle", "Look-at Fade Time",
      "Idle Scale Range", "Idle Force Start", "Eye Look-At Properties", "Eye Look-At Child Properties",
      "Eye Look-At Position", "Use Forward Scale Min Clamp", "Forward Scale Min Clamp", "Walk Speed Scale",
      "Walk Animator - Enabled", "Walk Animator - Max Walk Speed", "Skeleton Body", "Skeleton Face",
      "Idle Agent Remap", "Walk Animation - Auto Act Lookat"}},
    // The mesh module's parent: no keys of its own are documented for it.
    {"module_chorecorder.prop", {}},
    // The scene's keys are bound from whatever the scene agent's set holds;
    // no key list of the module's own set is documented.
    {"module_scene.prop", {}},
    // The skeleton module's attach reads the skeleton from it.
    {"module_skeleton.prop", {"Skeleton File"}},
};

// Linear search by exact, case-sensitive file name. The result points into kModules, so it stays
// valid for the whole run and the caller must not free it. If two rows had the same name, the
// first would win and the keys of the second would never be checked, so extend the existing row
// instead of adding another.
const ModuleKeys* FindModule(const std::string& file) {
    // The loop variable has to be a reference: the function returns its address, and the address
    // of a per-iteration copy would dangle as soon as the function returned.
    for (const ModuleKeys& module : kModules) {
        // One side is a std::string, so this compares characters and not pointers.
        if (file == module.mpFile)
            return &module;
    }
    // Null means that the table has no row for the file. That differs from a row with an empty key
    // list, such as the one for module_scene.prop, which is found and returned like the others.
    return nullptr;
}

// GoogleTest builds a new fixture object for each TEST_F, so each test added on this class pays
// for its own copy of the content and its own engine start. Checking all the files inside one test
// keeps that to a single start.
class DemoModuleFiles : public EngineTest::EngineFixture {
protected:
    // The three steps depend on their order: the base fixture first, then the content, then the
    // engine.
    void SetUp() override {
        // Overriding SetUp replaces the base version, so it has to be called explicitly, and
        // before GameFolder() and StartEngine() are used from the derived class.
        EngineFixture::SetUp();
        // The copy comes before the start so that the demo's files are already in the game folder
        // when the engine comes up. With the order reversed, the engine could be left with the
        // sets it builds itself, and the test would then be checking those instead of the demo's.
        EngineTest::CopyDemoPlaces(GameFolder());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the test never asks for
        // property sets from an engine that did not start.
        ASSERT_TRUE(StartEngine());
    }
};

// Every module file in the demo's folder has its key list here; a file the
// demo leaves to the engine's start-up is not checked here.
TEST_F(DemoModuleFiles, HoldEveryKeyOfTheirModule) {
    // Counts the files that were looked up and loaded. Without it, a folder with no matching file
    // would run the loop without a single check and the test would pass.
    int32_t checked = 0;
    // Walks the demo's source folder and not the copy in the game folder, so only files the demo
    // itself ships are picked up. The iterator does not enter subfolders and gives entries in no
    // fixed order, so nothing in the body may rely on an earlier file. If the folder cannot be
    // opened, the constructor throws, which GoogleTest reports as a failure.
    for (const auto& entry : std::filesystem::directory_iterator(DEMO_GAME_FOLDER)) {
        // Drops the folder part, since both the table and the engine's names use the bare file
        // name.
        const std::string file = entry.path().filename().string();
        // Both conditions are needed, because the folder may hold other content. extension()
        // returns only the last suffix, with its dot: "module_text.prop" gives ".prop" and is
        // kept, while "module_text.prop.bak" gives ".bak" and is skipped.
        if (!file.starts_with("module_") || entry.path().extension() != ".prop")
            continue;
        // Adds the file name to every failure reported during this pass of the loop. The message
        // for a missing key names only the key, and some keys occur in several modules, so the
        // trace is what tells them apart.
        SCOPED_TRACE(file);
        // The row is found by the name on disk, so from here on module->mpFile and file hold the
        // same text.
        const ModuleKeys* const module = FindModule(file);
        // This has to come before the handle is made, since module is dereferenced there.
        if (!module) {
            // This failure is not fatal, so one run reports every file that lacks a row instead of
            // stopping at the first. Shipping a new module file therefore breaks the test until
            // its keys are listed.
            ADD_FAILURE() << "the demo ships a module file without a key list here";
            // Leaves the file out of the count: nothing in it has been checked.
            continue;
        }
        // Names the set by file name only, leaving it to the engine to find the content.
        const Handle<PropertySet> handle{Symbol(module->mpFile)};
        // A plain pointer taken from the handle; the handle is declared outside the key loop and
        // so stays in scope for as long as the pointer is used.
        PropertySet* const set = handle.Get();
        // Fatal, unlike the missing row: the key loop dereferences set. It returns from the whole
        // test, so files that come later in the folder are not checked in that run.
        ASSERT_NE(set, nullptr);
        // Each missing key is reported separately and the loop goes on, so one run shows all the
        // gaps in a file. The false argument limits the lookup to the set itself; otherwise a key
        // dropped from the file could still be found in a parent and the loss would go unseen. The
        // check runs one way only: a key in the file that the row does not list raises no failure.
        // With an empty list the body never runs, and the file is only required to load.
        for (const char* key : module->mKeys)
            EXPECT_TRUE(set->ExistKey(Symbol(key), false)) << "'" << key << "' is missing";
        // Reached even when keys were missing, because those failures do not leave the loop. The
        // count therefore means files examined, not files that passed.
        ++checked;
    }
    // The folder is the demo's: it ships module files.
    EXPECT_GT(checked, 0);
}

} // namespace
