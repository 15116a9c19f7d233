/*
 * Stores dialog lines by id and describes the line and its collection to the meta system. AddLine
 * draws an id from the collection's generator base and uses it both as the map key and as the
 * line's own id, so FindLine can work from either. Clear must empty the map and restart the
 * generator together to keep the two in step.
 */
#include "GameEngine/dialog/DlgLine.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

// The empty first argument makes this the defining use; the header passes extern for the same
// classes.
ENGINE_MAP_CLASSES(, int32_t, DlgLine, std::less<int32_t>)
template struct MapMeta<int32_t, DlgLine, std::less<int32_t>>;

DlgLine::~DlgLine() = default;

MetaClassDescription* DlgLine::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgLine>(); }

DlgLineCollection::~DlgLineCollection() = default;

MetaClassDescription* DlgLineCollection::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgLineCollection>();
}

// The pointer leads into the map, so it must not be kept across Clear.
DlgLine* DlgLineCollection::FindLine(int32_t id) {
    const auto found = mLines.find(id);
    return found == mLines.end() ? nullptr : &found->second;
}

const DlgLine* DlgLineCollection::FindLine(int32_t id) const {
    const auto found = mLines.find(id);
    return found == mLines.end() ? nullptr : &found->second;
}

DlgLine* DlgLineCollection::AddLine(int32_t languageID) {
    const int32_t id = NextID(true);
    // Indexing creates a default line under the new id. Only the id and the language line are
    // filled in; the DlgObjIDOwner part is left as constructed.
    DlgLine& line = mLines[id];
    line.miUniqueID = id;
    line.mLangResProxy.mLangID = languageID;
    return &line;
}

void DlgLineCollection::Clear() {
    mLines.clear();
    // Restarting the ids while lines remained would let AddLine hand out a used id and overwrite
    // the line stored there.
    Reset();
}

const MetaObjectOperations* MetaClassBuilder<DlgLine>::GetObjectOperations() {
    return &MetaDetail::ConcreteCastOps<DlgLine, &DlgLine::GetMetaClassDescription,
                                        &DlgLine::GetConcreteObject>::kTable;
}

const MetaObjectOperations* MetaClassBuilder<DlgLineCollection>::GetObjectOperations() {
    return &MetaDetail::ConcreteCastOps<DlgLineCollection, &DlgLineCollection::GetMetaClassDescription,
                                        &DlgLineCollection::GetConcreteObject>::kTable;
}

// The classes are polymorphic; their members still sit at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgLine>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Owner", BaseOffset<DlgLine, UID::Owner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<UID::Owner>()},
        {"Baseclass_DlgObjIDOwner", BaseOffset<DlgLine, DlgObjIDOwner>(), MemberFlag_BaseClass | MemberFlag_Tagged,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"mLangResProxy", uint32_t(offsetof(DlgLine, mLangResProxy)), 0, GetMetaClassDescription<LanguageResProxy>()},
    };
    // Stops the build when a row is added to the layout without enlarging the record array.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<DlgLineCollection>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Generator", BaseOffset<DlgLineCollection, UID::Generator>(), MemberFlag_BaseClass,
         GetMetaClassDescription<UID::Generator>()},
        {"mLines", uint32_t(offsetof(DlgLineCollection, mLines)), 0,
         GetMetaClassDescription<DlgLineCollection::LineMap>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
