#pragma once

// The game-logic settings: the handle of "runtime_game_logic.prop", the set
// the rules test and write. It is loaded at start-up when a resource
// location holds the file; the in-memory set made when none does, its
// default parent and the script functions arrive with the rules.

class PropertySet;
template <class T>
class Handle;

class GameLogicSettings {
public:
    static constexpr const char* kFileName = "runtime_game_logic.prop";

    // Points the handle at the file's name and loads it when a location holds it.
    static void Initialize();
    static void Release();
    // Empty before Initialize and after Release.
    static const Handle<PropertySet>& GetHandle();

private:
    GameLogicSettings() = default;
};
