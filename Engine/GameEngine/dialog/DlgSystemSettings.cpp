/*
 * Attaches shared property sets to dialog objects by category and stores the maps that say which
 * set goes where. Reading empties a map, loads its definitions and then repairs their ids; writing
 * first sorts and thins the live map itself. The free collecting functions go from the settings
 * handle to the map of the wanted kind, and from there through CollectWhere, which appends
 * matching sets to the caller's vector. The builders at the end describe the members and route a
 * map's serialization to DlgObjectPropsMapStream.
 */
#include "GameEngine/dialog/DlgSystemSettings.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>
#include <vector>

namespace {

// Reading and writing both pass through here, so the definition's description alone sets the
// layout in either direction.
int32_t SerializeDefinition(DlgObjectPropsMap::GroupDefinition& definition, MetaStream* stream) {
    return SerializeDlgPart(&definition, GetMetaClassDescription<DlgObjectPropsMap::GroupDefinition>(), stream);
}

// The sort key is the 64-bit CRC of the set's name, so the order is numeric by hash and not
// alphabetical.
uint64_t GroupSetName(const DlgObjectPropsMap::GroupDefinition& definition) {
    return definition.mhProps.GetObjectName().GetCRC();
}

} // namespace

// The stream side of the map, a friend so that it can reorder and fill mGroups directly.
struct DlgObjectPropsMapStream {
    // Sorted by the name of the set, each set named once (the first).
    static void SortAndDropRepeats(DlgObjectPropsMap::GroupList& groups) {
        // The sort must be stable: among equal names the earliest definition stays in front and is
        // the one kept. Name hashes 9, 4, 9 with ids 1, 2, 3 become 4 (id 2), 9 (id 1), and id 3
        // is destroyed.
        std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
            return GroupSetName(*a) < GroupSetName(*b);
        });
        // Only neighbours are compared, which is enough because the sort has put equal names side
        // by side.
        groups.erase(std::unique(groups.begin(), groups.end(),
                                 [](const auto& a, const auto& b) { return GroupSetName(*a) == GroupSetName(*b); }),
                     groups.end());
    }

    // Saving changes the live map, so positions and pointers to definitions taken earlier may not
    // hold afterwards.
    static int32_t Write(DlgObjectPropsMap& map, MetaStream* stream) {
        SortAndDropRepeats(map.mGroups);
        // Counted after repeats are dropped, since a reader expects exactly this many definitions
        // to follow.
        int32_t count = int32_t(map.mGroups.size());
        stream->serialize_int32(&count);
        for (const std::unique_ptr<DlgObjectPropsMap::GroupDefinition>& definition : map.mGroups) {
            const int32_t result = SerializeDefinition(*definition, stream);
            if (result != eMetaOp_Succeed)
                return result;
        }
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // Zero, negative ids and ids from kWrapLimit up count as not issued.
    static bool IsUsableID(int32_t id) { return id > 0 && id < UID::kWrapLimit; }

    // Only ever raises the counter: with the counter at 1 and ids 3 and 7 it ends at 8; with the
    // counter at 20 it stays there.
    static void MoveCounterPastIDs(DlgObjectPropsMap& map) {
        for (const std::unique_ptr<DlgObjectPropsMap::GroupDefinition>& definition : map.mGroups) {
            const int32_t id = definition->miUniqueID;
            if (IsUsableID(id) && id >= map.miNextUniqueID)
                map.miNextUniqueID = id + 1;
        }
    }

    // Ids stay unique and below the counter: a definition keeps a usable
    // stored id no earlier one holds; the others get free ones from the
    // counter, which may wrap past ids kept, and so moves past every id
    // again at the end.
    static void IssueMissingIDs(DlgObjectPropsMap& map) {
        // Runs before ids are issued so that new ones start above the stored ones. Stored ids 5,
        // 5, 0 with a lower counter move it to 6; the first 5 is kept and the other two
        // definitions draw new ids.
        MoveCounterPastIDs(map);
        std::set<int32_t> taken;
        std::vector<DlgObjectPropsMap::GroupDefinition*> missing;
        for (const std::unique_ptr<DlgObjectPropsMap::GroupDefinition>& definition : map.mGroups) {
            // The insert both tests and records the id. An unusable id stops the test before the
            // insert, so it never enters the taken set.
            if (!IsUsableID(definition->miUniqueID) || !taken.insert(definition->miUniqueID).second)
                missing.push_back(definition.get());
        }
        // Each taken id is skipped at most once before a free one comes.
        for (DlgObjectPropsMap::GroupDefinition* const definition : missing) {
            // A failed insert means the drawn id is already held, so another is drawn.
            do
                definition->CreateWithGenerator(map);
            while (!taken.insert(definition->miUniqueID).second);
        }
        MoveCounterPastIDs(map);
    }

    // Clearing the map leaves its id counter alone. A failure midway returns with the definitions
    // read so far still in the map and their ids not yet repaired, so callers must heed the
    // result.
    static int32_t Read(DlgObjectPropsMap& map, MetaStream* stream) {
        map.Clear();
        int32_t count = 0;
        if (!ReadDlgStoredCount(stream, "group definitions", count))
            return eMetaOp_Fail;
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<DlgObjectPropsMap::GroupDefinition> definition(new DlgObjectPropsMap::GroupDefinition());
            if (!definition)
                return kDlgOutOfMemory;
            const int32_t result = SerializeDefinition(*definition, stream);
            if (result != eMetaOp_Succeed)
                return result;
            // The stream's error flag is checked besides the result, so a definition from a failed
            // stream is not kept.
            if (stream->HasError())
                return eMetaOp_Fail;
            map.mGroups.push_back(std::move(definition));
        }
        IssueMissingIDs(map);
        return eMetaOp_Succeed;
    }

    // Entry point for the serialize operation; userData carries the stream, whose direction picks
    // Read or Write.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* const stream = static_cast<MetaStream*>(userData);
        if (!object || !stream)
            return eMetaOp_Fail;
        DlgObjectPropsMap& map = *static_cast<DlgObjectPropsMap*>(object);
        return stream->IsReading() ? Read(map, stream) : Write(map, stream);
    }
};

MetaClassDescription* DlgObjectPropsMap::GroupDefinition::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<GroupDefinition>();
}

MetaClassDescription* DlgObjectPropsMap::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgObjectPropsMap>();
}

// The map owns the result. Definitions live on the heap, so the pointer survives growth of the
// vector, but not removal, Clear or a write that drops it as a repeat.
DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroupDefinition() {
    std::unique_ptr<GroupDefinition> definition(new GroupDefinition());
    if (!definition)
        return nullptr;
    // A wrapped counter passes over the ids held (one step per definition).
    do
        definition->CreateWithGenerator(*this);
    while (FindGroupDefinition(definition->miUniqueID));
    mGroups.push_back(std::move(definition));
    return mGroups.back().get();
}

// An unknown id changes nothing. The counter is not lowered to reuse the id.
void DlgObjectPropsMap::RemoveGroupDefinition(int32_t id) {
    const auto found = std::find_if(mGroups.begin(), mGroups.end(),
                                    [id](const std::unique_ptr<GroupDefinition>& one) { return one->miUniqueID == id; });
    if (found != mGroups.end())
        mGroups.erase(found);
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::FindGroupDefinition(int32_t id) const {
    for (const std::unique_ptr<GroupDefinition>& definition : mGroups)
        if (definition->miUniqueID == id)
            return definition.get();
    return nullptr;
}

void DlgObjectPropsMap::Assign(const DlgObjectPropsMap& other) {
    // Without this test, Clear would empty the source before it is copied.
    if (&other == this)
        return;
    Clear();
    for (const std::unique_ptr<GroupDefinition>& source : other.mGroups) {
        std::unique_ptr<GroupDefinition> copy(new GroupDefinition());
        if (!copy)
            return;
        // Copied field by field, so a field added to GroupDefinition must be added here too. The
        // handle is copied, so both definitions name the same property set.
        copy->miUniqueID = source->miUniqueID;
        copy->mVer = source->mVer;
        copy->mGroupCat = source->mGroupCat;
        copy->mhProps = source->mhProps;
        mGroups.push_back(std::move(copy));
    }
    // With counters 12 here and 5 in the other, later ids still follow 12.
    miNextUniqueID = std::max(miNextUniqueID, other.miNextUniqueID);
}

// Handles eEveryObject for all three callers, so their tests name only narrower categories. The
// result tells whether this call appended something, not whether out holds entries; sets already
// in out are not filtered.
template <class Applies>
bool DlgObjectPropsMap::CollectWhere(Applies applies, std::vector<Handle<PropertySet>>& out) const {
    bool any = false;
    for (const std::unique_ptr<GroupDefinition>& definition : mGroups) {
        const int32_t category = definition->mGroupCat;
        if (category == eEveryObject || applies(category)) {
            out.push_back(definition->mhProps);
            any = true;
        }
    }
    return any;
}

// For node kind 15 the categories 1000, 1001 and 15 match.
bool DlgObjectPropsMap::CollectForNode(int32_t nodeType, std::vector<Handle<PropertySet>>& out) const {
    return CollectWhere([nodeType](int32_t category) { return category == eEveryNode || category == nodeType; },
                        out);
}

bool DlgObjectPropsMap::CollectForChild(int32_t childType, std::vector<Handle<PropertySet>>& out) const {
    return CollectWhere([childType](int32_t category) { return category == eEveryChild || category == childType; },
                        out);
}

// A folder has no type number to compare, so only 1000 and 1003 match.
bool DlgObjectPropsMap::CollectForOther(std::vector<Handle<PropertySet>>& out) const {
    return CollectWhere([](int32_t category) { return category == eEveryFolder; }, out);
}

// This default lasts only until a stored user map is read, because Read clears the map first.
DlgSystemSettings::DlgSystemSettings() {
    if (DlgObjectPropsMap::GroupDefinition* const presentation = mPropsMapUser.AddGroupDefinition()) {
        presentation->mGroupCat = DlgObjectPropsMap::eEveryChild;
        presentation->mhProps = GetChoicePresentationProps();
    }
}

// The pointer leads into this object and must not outlive it.
DlgObjectPropsMap* DlgSystemSettings::GetMap(int32_t kind) {
    switch (kind) {
    case DlgObjectProps::eUserProps:
        return &mPropsMapUser;
    case DlgObjectProps::eProductionProps:
        return &mPropsMapProduction;
    default:
        return nullptr;
    }
}

// Every node and child read asks for it: the name is parsed once.
Handle<DlgSystemSettings> DlgSystemSettings::GetSettingsHandle() {
    // The static keeps the parsed address, while each call makes a new handle from it.
    static const ResourceAddress address = ResourceAddress::ConstructFromString(String(kResourceName));
    return Handle<DlgSystemSettings>(address);
}

namespace {

// The loaded settings' map of that kind, or null.
template <class Collect>
void CollectFromSettings(int32_t kind, Collect collect) {
    // The handle stays in scope while collect runs, as the map it works on is a member of the
    // settings object.
    const Handle<DlgSystemSettings> held = DlgSystemSettings::GetSettingsHandle();
    if (DlgSystemSettings* const settings = held.Get())
        if (const DlgObjectPropsMap* const map = settings->GetMap(kind))
            collect(*map);
}

} // namespace

// The result of the map's search is dropped; callers see matches only as growth of parents.
void CollectDlgNodePropsParents(int32_t kind, int32_t nodeType, std::vector<Handle<PropertySet>>& parents) {
    CollectFromSettings(kind, [&](const DlgObjectPropsMap& map) { map.CollectForNode(nodeType, parents); });
}

void CollectDlgChildPropsParents(int32_t kind, int32_t childType, std::vector<Handle<PropertySet>>& parents) {
    CollectFromSettings(kind, [&](const DlgObjectPropsMap& map) { map.CollectForChild(childType, parents); });
}

void CollectDlgFolderPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) {
    CollectFromSettings(kind, [&](const DlgObjectPropsMap& map) { map.CollectForOther(parents); });
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgObjectPropsMap::GroupDefinition>::Build(MetaClassDescription& description) {
    using GroupDefinition = DlgObjectPropsMap::GroupDefinition;
    static MetaMemberDescription members[4];
    // Rows stand in stored order, id base first, so moving one changes the form of the data.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Owner", BaseOffset<GroupDefinition, UID::Owner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<UID::Owner>()},
        {"mGroupCat", uint32_t(offsetof(GroupDefinition, mGroupCat)), 0, GetMetaClassDescription<int32_t>()},
        {"mVer", uint32_t(offsetof(GroupDefinition, mVer)), 0, GetMetaClassDescription<int32_t>()},
        {"mhProps", uint32_t(offsetof(GroupDefinition, mhProps)), 0,
         GetMetaClassDescription<Handle<PropertySet>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    // The member array is static so that it outlives this call.
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<DlgObjectPropsMap>::Build(MetaClassDescription& description) {
    static MetaOperationDescription serialize{};
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &DlgObjectPropsMapStream::Serialize);
    // Called for its effect: the map has no described members that would otherwise bring in the
    // definition's description.
    GetMetaClassDescription<DlgObjectPropsMap::GroupDefinition>();
}

void MetaClassBuilder<DlgSystemSettings>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    description.mpExt = DlgSystemSettings::kExtension;
    // The user map is stored ahead of the production map.
    const ContainerMeta::MemberLayout layout[] = {
        {"mPropsMapUser", uint32_t(offsetof(DlgSystemSettings, mPropsMapUser)), 0,
         GetMetaClassDescription<DlgObjectPropsMap>()},
        {"mPropsMapProduction", uint32_t(offsetof(DlgSystemSettings, mPropsMapProduction)), 0,
         GetMetaClassDescription<DlgObjectPropsMap>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
