/*
 * Fills a fresh property set through the caller's build function and hands it on with the location
 * and file name; with a null location, build is not called at all.
 */
#include "GameEngine/soundmodules/SoundModuleSetup.h"

#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/EnginePreferences.h"

namespace SoundModuleSetup {

void SaveModuleSet(const Ptr<ResourceConcreteLocation>& location, const char* fileName,
                   void (*build)(PropertySet& set)) {
    if (!location)
        return;
    PropertySet set;
    build(set);
    LoadPropertySetFromLocation(*location, String(fileName), set, 1);
}

} // namespace SoundModuleSetup
