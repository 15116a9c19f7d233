/*
 * Copies locomotion databases and describes them to the meta system. The arrays hold raw pointers
 * into the map, so both copy operations first copy the map and then call CopyArraysFrom to rebuild
 * the arrays against the new entries. The description covers the map and its records, with
 * categories exposed as named integer values.
 */
#include "GameEngine/animation/values/LocomotionDB.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// The empty first argument stands where the header passes `extern`: the header suppresses implicit
// instantiation in the units that include it, and these lines supply the definitions they link
// against.
ENGINE_MAP_CLASSES(, String, LocomotionDB::AnimationInfo, std::less<String>)
template struct MapMeta<String, LocomotionDB::AnimationInfo, std::less<String>>;
template class DCArray<LocomotionDB::AnimationInfo*>;

// The map has to be copied before the body runs, since CopyArraysFrom looks up each key in this
// object's own map.
LocomotionDB::LocomotionDB(const LocomotionDB& other) : maAnimInfoList(other.maAnimInfoList) {
    CopyArraysFrom(other);
}

LocomotionDB& LocomotionDB::operator=(const LocomotionDB& other) {
    // Self-assignment must stop here: CopyArraysFrom empties each destination array before reading
    // the source array, which would be the same one.
    if (this != &other) {
        maAnimInfoList = other.maAnimInfoList;
        CopyArraysFrom(other);
    }
    return *this;
}

// Translates pointers by way of keys: a table pairs each source entry's address with the entry of
// the same key here, and each array element is then looked up by address. This needs one map
// lookup per entry and a binary search per array element.
void LocomotionDB::CopyArraysFrom(const LocomotionDB& source) {
    // Source entry address -> our entry of the same key, sorted for lookup.
    std::vector<std::pair<const AnimationInfo*, AnimationInfo*>> entries;
    entries.reserve(size_t(source.maAnimInfoList.size()));
    for (const auto& [name, info] : source.maAnimInfoList) {
        // A key absent from this map gets no pair, so array pointers to that source entry are
        // dropped later.
        const auto own = maAnimInfoList.find(name);
        if (own != maAnimInfoList.end())
            entries.emplace_back(&info, &own->second);
    }
    // Pairs order by source address first, which is the order the binary search below relies on.
    std::sort(entries.begin(), entries.end());
    for (int32_t i = 0; i < kArrayCount; ++i) {
        AnimInfoArray& array = maArrays[i];
        // Discards pointers from before the copy, which may refer to entries the map assignment
        // has replaced.
        array.Truncate(0);
        for (const AnimationInfo* pointer : source.maArrays[i]) {
            // The search yields the first address not below the pointer, so equality still has to
            // be checked. With entries at 100, 200 and 300, pointer 200 matches, while 250 lands
            // on 300 and is dropped. A dropped pointer leaves no gap; later elements move up.
            const auto found = std::lower_bound(entries.begin(), entries.end(), pointer,
                                                [](const auto& entry, const AnimationInfo* p) { return entry.first < p; });
            if (found != entries.end() && found->first == pointer)
                array.PushBack(found->second);
        }
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void LocomotionDB::AnimationInfo::BuildMetaClassDescription(MetaClassDescription& description) {
    static constexpr MetaNamedValue kCategories[] = {
        {"Category_Idle", Category_Idle},
        {"Category_Start", Category_Start},
        {"Category_Move", Category_Move},
        {"Category_Stop", Category_Stop},
        {"Category_Turn", Category_Turn},
        {"Category_TurnAndStart", Category_TurnAndStart},
        {"Category_MoveAndTurn", Category_MoveAndTurn},
        {"Category_StopAndTurn", Category_StopAndTurn},
        {"Category_Unknown", Category_Unknown},
        {"Category_Number", Category_Number},
        {"Category_None", Category_None},
    };
    static MetaEnumDescription categories[std::size(kCategories)];
    // Chains the names into one list, whose head is attached to the category member at the end.
    MetaEnumDescription* const head = LinkNamedValues(categories, kCategories);

    static MetaMemberDescription members[14];
    const ContainerMeta::MemberLayout layout[] = {
        {"mu64TimeStamp", META_MEMBER_OFFSET(AnimationInfo, mu64TimeStamp), 0, GetMetaClassDescription<uint64_t>()},
        {"mzName", META_MEMBER_OFFSET(AnimationInfo, mzName), 0, GetMetaClassDescription<String>()},
        {"meCategory", META_MEMBER_OFFSET(AnimationInfo, meCategory), MemberFlag_EnumIntType,
         GetMetaClassDescription<int32_t>()},
        {"mfDuration", META_MEMBER_OFFSET(AnimationInfo, mfDuration), 0, GetMetaClassDescription<float>()},
        {"mfStartSpeed", META_MEMBER_OFFSET(AnimationInfo, mfStartSpeed), 0, GetMetaClassDescription<float>()},
        {"mfEndSpeed", META_MEMBER_OFFSET(AnimationInfo, mfEndSpeed), 0, GetMetaClassDescription<float>()},
        {"mfTurnAngle", META_MEMBER_OFFSET(AnimationInfo, mfTurnAngle), 0, GetMetaClassDescription<float>()},
        {"mfMoveDistance", META_MEMBER_OFFSET(AnimationInfo, mfMoveDistance), 0, GetMetaClassDescription<float>()},
        {"mbMoveStart", META_MEMBER_OFFSET(AnimationInfo, mbMoveStart), 0, GetMetaClassDescription<bool>()},
        {"mbMoveStop", META_MEMBER_OFFSET(AnimationInfo, mbMoveStop), 0, GetMetaClassDescription<bool>()},
        {"mbMove", META_MEMBER_OFFSET(AnimationInfo, mbMove), 0, GetMetaClassDescription<bool>()},
        {"mbTurnLeft", META_MEMBER_OFFSET(AnimationInfo, mbTurnLeft), 0, GetMetaClassDescription<bool>()},
        {"mbTurnRight", META_MEMBER_OFFSET(AnimationInfo, mbTurnRight), 0, GetMetaClassDescription<bool>()},
        {"mbTurn", META_MEMBER_OFFSET(AnimationInfo, mbTurn), 0, GetMetaClassDescription<bool>()},
    };
    // Ties the hand-written 14 to the number of rows, so adding a member without enlarging the
    // array fails to compile.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Index 2 is the meCategory row of the layout; reordering the rows means changing this index
    // too.
    members[2].mpNamedValues = head;
}

void LocomotionDB::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription list{};
    description.mpExt = kExtension;
    ContainerMeta::SetMember(list, "maAnimInfoList", META_MEMBER_OFFSET(LocomotionDB, maAnimInfoList), 0,
                             GetMetaClassDescription<AnimInfoMap>());
    description.AddMember(&list);
}
#pragma GCC diagnostic pop
