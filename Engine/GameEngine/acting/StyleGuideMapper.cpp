/*
 * Finds the guide that replaces a given one: the preference yields the map's address, a handle
 * made from it yields the map, and the guide's own handle is the key. The reference overload only
 * passes its handle on.
 */
#include "GameEngine/acting/StyleGuideMapper.h"

#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/services/EnginePreferences.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void StyleGuideMapper::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static, because the description is given its address.
    static MetaMemberDescription map{};
    description.mpExt = kExtension;
    ContainerMeta::SetMember(map, "mStyleGuideMap", META_MEMBER_OFFSET(StyleGuideMapper, mStyleGuideMap), 0,
                             GetMetaClassDescription<GuideMap>());
    description.AddMember(&map);
}
#pragma GCC diagnostic pop

Handle<StyleGuide> GetStyleGuideOverride(const StyleGuideRef& reference) {
    return GetStyleGuideOverride(reference.mhStyleGuide);
}

Handle<StyleGuide> GetStyleGuideOverride(const Handle<StyleGuide>& guide) {
    ResourceAddress address;
    if (!GetPreferenceResourceAddress(StyleGuideMapper::kPreferenceKey, address))
        return Handle<StyleGuide>();
    const Handle<StyleGuideMapper> mapper(address);
    const StyleGuideMapper* const loaded = mapper.Get();
    if (!loaded)
        return Handle<StyleGuide>();
    const auto found = loaded->mStyleGuideMap.find(guide);
    // An entry mapped to an empty handle looks the same to the caller as no entry.
    return found == loaded->mStyleGuideMap.end() ? Handle<StyleGuide>() : found->second;
}
