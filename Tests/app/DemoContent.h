#pragma once

// The demo's written places (its scene and property files, without its
// scripts) copied into a game folder, for tests that need scenes to draw.

#include <filesystem>
#include <string>

namespace EngineTest {

inline void CopyDemoPlaces(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(DEMO_GAME_FOLDER)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".prop" || extension == ".scene")
            std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace EngineTest
