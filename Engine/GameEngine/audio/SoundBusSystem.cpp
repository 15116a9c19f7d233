/*
 * Loads the bus description file into data of its own and describes the bus types to the meta
 * system. LoadMasterBusDescription copies the master bus out of the loaded holder, gathers the bus
 * names by symbol with CollectBusNames, and uses them to turn the asset map's bus symbols into
 * strings. The builders list the members; the holder's also installs its own version and
 * equivalence operations, the latter resting on the recursive bus comparison.
 */
#include "GameEngine/audio/SoundBusSystem.h"

#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <cstddef>
#include <iterator>

namespace SoundBusSystem {

namespace {

// Walks the tree depth first, adding a bus before its children. emplace keeps the first entry, so
// of two buses with the same symbol the one met first gives the name.
void CollectBusNames(const String& name, const BusDescription& bus, std::map<Symbol, String>& names) {
    names.emplace(Symbol(name.c_str()), name);
    for (const auto& [childName, child] : bus.children)
        CollectBusNames(childName, child, names);
}

} // namespace

std::optional<LoadedBusDescription> LoadMasterBusDescription() {
    const Handle<BusHolder> handle(Symbol(SoundKeys::kBusDescriptionFile.c_str()));
    const BusHolder* const holder = handle.Get();
    if (!holder)
        return std::nullopt;
    LoadedBusDescription loaded;
    loaded.masterBus = holder->masterBus;
    std::map<Symbol, String> names;
    // A bus description does not hold its own name: children get theirs from the map key, and the
    // root, which has no key, from the default list.
    CollectBusNames(SoundKeys::kDefaultBusNames[0], holder->masterBus, names);
    for (const auto& [sound, bus] : holder->assetMap) {
        // A sound whose bus is not in the tree is left out. With only "music" under the root, a
        // sound mapped to "music" gets that string and one mapped to "sfx" gets no entry.
        if (const auto found = names.find(bus); found != names.end())
            loaded.soundBusMap[sound] = found->second;
    }
    return loaded;
}

const BusDescription& DefaultBusDescription() {
    // Built on the first call and then shared by all callers.
    static const BusDescription description;
    return description;
}

bool BusDescription::operator==(const BusDescription& other) const {
    // The child counts are compared first because std::equal takes its length from this side alone
    // and would read past the end of a shorter map. Each child is compared by name and, through
    // this same operator, by its whole subtree. Levels must match exactly; the assignment patterns
    // are not looked at.
    return fVolumedB == other.fVolumedB && fReverbWetLeveldB == other.fReverbWetLeveldB &&
           fLowPassFrequencyCutoff == other.fLowPassFrequencyCutoff &&
           fHighPassFrequencyCutoff == other.fHighPassFrequencyCutoff && bEnableLowPass == other.bEnableLowPass &&
           bEnableHighPass == other.bEnableHighPass && children.size() == other.children.size() &&
           std::equal(children.begin(), children.end(), other.children.begin());
}

} // namespace SoundBusSystem

namespace {

// The members' version, then one byte 1: a holder's files carry their own
// version beside other types of the same members.
int32_t BusHolderVersionInfo(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    const int32_t result = BuildVersionInfoFromMembers(object, description, member, userData);
    // On failure the extra byte is not added.
    if (result != eMetaOp_Succeed)
        return result;
    auto* const record = static_cast<SerializedVersionInfo*>(userData);
    const uint8_t one = 1;
    // Feeds the byte in after the members, with their CRC as the start value.
    record->mVersionCrc = Crc32(record->mVersionCrc, &one, 1);
    return result;
}

// Equal asset maps and master trees; the patterns do not count.
int32_t BusHolderEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaEquivalenceRecord*>(userData);
    // Both pointers must be to bus holders, since static_cast does no check at run time. The
    // answer goes into the record; the return value only says that the comparison ran.
    record->mbEqual = *static_cast<const SoundBusSystem::BusHolder*>(object) ==
                      *static_cast<const SoundBusSystem::BusHolder*>(record->mpOther);
    return eMetaOp_Succeed;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<AssetCollection>::Build(MetaClassDescription& description) {
    using A = AssetCollection;
    description.mpExt = "acol";
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mIncludeMasks", uint32_t(offsetof(A, mIncludeMasks)), 0, GetMetaClassDescription<DCArray<String>>()},
        {"mExcludeMasks", uint32_t(offsetof(A, mExcludeMasks)), 0, GetMetaClassDescription<DCArray<String>>()},
        {"mPreFilter", uint32_t(offsetof(A, mPreFilter)), MemberFlag_Tagged, GetMetaClassDescription<String>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<SoundBusSystem::BusDescription>::Build(MetaClassDescription& description) {
    using B = SoundBusSystem::BusDescription;
    static MetaMemberDescription members[8];
    // The children are a map to the very type being described, so this description refers back to
    // itself, as the tree does.
    const ContainerMeta::MemberLayout layout[] = {
        {"fVolumedB", uint32_t(offsetof(B, fVolumedB)), 0, GetMetaClassDescription<float>()},
        {"fReverbWetLeveldB", uint32_t(offsetof(B, fReverbWetLeveldB)), 0, GetMetaClassDescription<float>()},
        {"fLowPassFrequencyCutoff", uint32_t(offsetof(B, fLowPassFrequencyCutoff)), 0,
         GetMetaClassDescription<float>()},
        {"fHighPassFrequencyCutoff", uint32_t(offsetof(B, fHighPassFrequencyCutoff)), 0,
         GetMetaClassDescription<float>()},
        {"bEnableLowPass", uint32_t(offsetof(B, bEnableLowPass)), 0, GetMetaClassDescription<bool>()},
        {"bEnableHighPass", uint32_t(offsetof(B, bEnableHighPass)), 0, GetMetaClassDescription<bool>()},
        {"children", uint32_t(offsetof(B, children)), 0, GetMetaClassDescription<Map<String, B>>()},
        {"autoAssignPatternCollection", uint32_t(offsetof(B, autoAssignPatternCollection)), 0,
         GetMetaClassDescription<AssetCollection>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<SoundBusSystem::BusHolder>::Build(MetaClassDescription& description) {
    using H = SoundBusSystem::BusHolder;
    description.mpExt = H::kExtension;
    // Each installed operation gets a static record of its own, since all three stay in place
    // together.
    static MetaOperationDescription setName{};
    static MetaOperationDescription versionInfo{};
    static MetaOperationDescription equivalence{};
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"masterBus", uint32_t(offsetof(H, masterBus)), 0, GetMetaClassDescription<SoundBusSystem::BusDescription>()},
        {"assetMap", uint32_t(offsetof(H, assetMap)), MemberFlag_Tagged, GetMetaClassDescription<Map<Symbol, Symbol>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, setName, eMetaOpSetObjectName, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, versionInfo, eMetaOpGetVersionInfo, &BusHolderVersionInfo);
    ContainerMeta::Install(description, equivalence, eMetaOpEquivalence, &BusHolderEquivalence);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
