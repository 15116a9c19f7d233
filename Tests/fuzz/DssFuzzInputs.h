#pragma once

// What the dialog system settings fuzzer does with one input, shared with
// the test that replays its saved inputs: the bytes are a "dss" file, read
// into settings that held groups of their own. A read either fails, or gives
// maps holding only what the file held, each id issued once, that write and
// read back to the same bytes, and that add a definition under an id none
// held.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace DssFuzz {

using MetaStreamTest::Bytes;

inline constexpr const char* kStaleSet = "stale.prop";

inline void AddGroup(DlgObjectPropsMap& map, int32_t category, const char* set) {
    if (DlgObjectPropsMap::GroupDefinition* const group = map.AddGroupDefinition()) {
        group->mGroupCat = category;
        group->mhProps = Handle<PropertySet>(Symbol(set));
    }
}

// Ids positive, below the map's next one and never repeated; nothing left
// from before the read.
inline bool IsSound(const DlgObjectPropsMap& map) {
    std::set<int32_t> ids;
    for (const std::unique_ptr<DlgObjectPropsMap::GroupDefinition>& group : map.GetGroupDefinitions()) {
        if (!map.IsValidID(group->miUniqueID) || !ids.insert(group->miUniqueID).second)
            return false;
        if (group->mhProps.GetObjectName() == Symbol(kStaleSet))
            return false;
    }
    return true;
}

// A counter at its limit wraps, so ids kept may then lie past it.
inline bool AddsADefinitionUnderANewID(DlgObjectPropsMap& map) {
    AddGroup(map, 1000, "added.prop");
    std::set<int32_t> ids;
    for (const std::unique_ptr<DlgObjectPropsMap::GroupDefinition>& group : map.GetGroupDefinitions()) {
        if (group->miUniqueID < 1 || !ids.insert(group->miUniqueID).second)
            return false;
    }
    return true;
}

// False when a read breaks the rule above.
inline bool ReadSettingsInput(const uint8_t* data, size_t size) {
    DlgSystemSettings settings;
    AddGroup(settings.mPropsMapProduction, 1000, kStaleSet);
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), settings) != eMetaOp_Succeed)
        return true;
    if (!IsSound(settings.mPropsMapUser) || !IsSound(settings.mPropsMapProduction))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(settings);
    DlgSystemSettings again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written && AddsADefinitionUnderANewID(settings.mPropsMapUser) &&
           AddsADefinitionUnderANewID(settings.mPropsMapProduction);
}

// Settings the engine wrote: the defaults, and maps of several groups.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    DlgSystemSettings defaults;
    seeds.push_back(MetaStreamTest::WriteObject(defaults));
    DlgSystemSettings groups;
    AddGroup(groups.mPropsMapUser, 1001, "nodes.prop");
    AddGroup(groups.mPropsMapUser, 4, "exchange.prop");
    AddGroup(groups.mPropsMapProduction, 1003, "folders.prop");
    seeds.push_back(MetaStreamTest::WriteObject(groups));
    return seeds;
}

} // namespace DssFuzz
