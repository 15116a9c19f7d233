#pragma once

// The demo's written places (its scene, property, input-mapper, walk-box,
// texture, mesh, skeleton, font, sprite, overlay, chore, animation, probe
// and sound files, its ambience and its effect pack, without its scripts and
// sound banks) copied into a game folder, for tests that need scenes to draw;
// its sound banks, their map and the dialog bank's wave map, for tests that
// hear its events;
// and the demo's scripts by name, enciphered as the build left them, for
// tests that play a chapter of its story.

#include "GameEngine/app/content/DemoStoryContent.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace EngineTest {

inline void CopyDemoPlaces(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(DEMO_GAME_FOLDER)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".prop" || extension == ".scene" || extension == ".imap" || extension == ".k3fxpack" ||
            extension == ".wbox" || extension == ".d3dtx" || extension == ".d3dmesh" || extension == ".font" ||
            extension == ".sprite" || extension == ".overlay" || extension == ".probe" || extension == ".skl" ||
            extension == ".particle" || extension == ".chore" || extension == ".anm" ||
            extension == ".ptable" || extension == ".wav" || extension == ".ambience")
            std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

inline void CopyDemoSoundBanks(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(DEMO_GAME_FOLDER)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".bank" || extension == ".soundeventbankmap" || extension == ".bankwavemap")
            std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

inline void CopyDemoScripts(const std::string& folder, std::initializer_list<const char*> names) {
    for (const char* name : names)
        std::filesystem::copy_file(std::string(DEMO_GAME_FOLDER) + name, folder + name,
                                   std::filesystem::copy_options::overwrite_existing);
}

// The demo's places with its dialog trees turned on: the keeper's dialog
// and its lines' database, and the dialog system file. False when the file
// cannot be written.
inline bool CopyDemoDialogPlaces(const std::string& folder) {
    CopyDemoPlaces(folder);
    CopyDemoScripts(folder, {DemoStory::kLanguageDBName, DemoStory::kDialogName});
    return DemoStory::WriteDialogSystemFile(folder);
}

} // namespace EngineTest
