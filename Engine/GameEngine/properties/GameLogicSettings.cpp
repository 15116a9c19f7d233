/*
 * Holds a single property set handle that Initialize names and, when the file can be located,
 * loads, and that Release empties. GetHandle returns a reference to that same handle, so a caller
 * keeping it sees both changes.
 */
#include "GameEngine/properties/GameLogicSettings.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

namespace {

// Made on first use: a handle must not outlive the handle registry at exit.
Handle<PropertySet>& GameLogicHandle() {
    static Handle<PropertySet>* const handle = new Handle<PropertySet>();
    return *handle;
}

}

void GameLogicSettings::Initialize() {
    const Symbol name(kFileName);
    Handle<PropertySet>& handle = GameLogicHandle();
    handle = Handle<PropertySet>(name);
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, name);
    // Without a location the handle keeps its name, but nothing is loaded here.
    if (location)
        handle.EnsureLoaded();
}

void GameLogicSettings::Release() { GameLogicHandle().Clear(); }

const Handle<PropertySet>& GameLogicSettings::GetHandle() { return GameLogicHandle(); }
