/*
 * Implements what the elements of a legacy dialog resource share: links to resource and parent, an
 * optional rule, optional style guides, a background chore and storage. The element owns its rule
 * and style guides through raw pointers and only refers to its resource. A flag bit and a bool,
 * both stored with the plain members, tell a reader whether a rule and style guides follow, so
 * Serialize settles them before writing. Free functions at the end supply the default property
 * sets that the object cache holds by name.
 */
#include "GameEngine/dialog/legacy/DialogBase.h"

#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// A static, so that functions returning a reference have something lasting to refer to.
const String& EmptyText() {
    static const String empty;
    return empty;
}

int32_t RunOperation(void* object, MetaClassDescription* description, int32_t id, MetaOperation fallback,
                     void* userData) {
    return PerformMetaOperation(object, description, nullptr, id, fallback, userData);
}

} // namespace

DialogBase::DialogBase(DialogResource* resource) : mpResource(resource) {}

DialogBase::~DialogBase() {
    delete mpStyleGuides;
    delete mpRule;
}

void DialogBase::CollectLanguageIDs(DArray<int32_t>&, bool, bool) {}

void DialogBase::CountLanguageIDs(DialogLanguageIDCounts&, bool, bool) {}

const String& DialogBase::GetDisplayName(bool) { return EmptyText(); }

// An element with a parent is reordered by that parent, any other in the resource's top level; one
// without a resource cannot move.
bool DialogBase::Move(bool up) {
    if (!mpResource)
        return false;
    if (DialogBase* const parent = GetParent())
        return parent->MoveChild(GetID(), up);
    return mpResource->MoveTopLevelElement(mUID, up);
}

// Reorders nothing and still answers true, which Move passes on to its caller.
bool DialogBase::MoveChild(int32_t, bool) { return true; }

MetaClassDescription* DialogBase::GetMetaClassDescription() const { return ::GetMetaClassDescription<DialogBase>(); }

// The identifier, the parent link and the style guides stay the element's own, and a source
// without a rule leaves the present rule in place.
void DialogBase::CopyFrom(const DialogBase& other) {
    if (&other == this)
        return;
    // An element that already belongs to a resource stays with it.
    if (!mpResource)
        mpResource = other.mpResource;
    mDialogElemType = other.mDialogElemType;
    if (other.mpRule)
        *GetRule() = *other.mpRule;
    mhBackgroundChore = other.mhBackgroundChore;
    mDependentVisBranch = other.mDependentVisBranch;
}

Rule* DialogBase::GetRule() {
    if (!mpRule) {
        mpRule = new Rule();
        mpRule->mFlags.mFlags |= Rule::eFlag_Dialog;
    }
    // Set on every call, not just on creation, because reading the members replaces mFlags while
    // the rule pointer stays.
    mFlags.mFlags |= kFlagHasRule;
    return mpRule;
}

// Pointer and bit go together; with no rule present this merely clears the bit.
void DialogBase::DeleteRule() {
    delete mpRule;
    mpRule = nullptr;
    mFlags.mFlags &= ~kFlagHasRule;
}

void DialogBase::UpdateRuleName() {
    if (!mpRule)
        return;
    // An empty rule carries no name; otherwise resource "a" and display name "b" give "a:b".
    if (mpRule->IsEmpty()) {
        mpRule->mName = String();
        return;
    }
    String name = GetResourceName();
    name += String(":");
    name += GetDisplayName(true);
    mpRule->mName = name;
}

Handle<Chore> DialogBase::GetBackgroundChore(bool fromParent) {
    // A handle that names a chore but yields no object counts as having none.
    if (!mhBackgroundChore.IsEmpty() && mhBackgroundChore.Get())
        return mhBackgroundChore;
    if (fromParent && mpResource && mParentUID != 0) {
        // Passing false stops the search after one level, so a grandparent's chore is not found.
        if (DialogBase* const parent = GetParent())
            return parent->GetBackgroundChore(false);
    }
    return Handle<Chore>();
}

// A parent link of 0 or -1 names no element: those identifiers are unassigned.
DialogBase* DialogBase::GetParent() const {
    const uint32_t parent = uint32_t(mParentUID);
    if (!mpResource || parent == kNoUID || parent == kInvalidUID)
        return nullptr;
    return mpResource->FindElementByUID(parent);
}

const String& DialogBase::GetResourceName() const { return mpResource ? mpResource->mResourceName : EmptyText(); }

String DialogBase::GetResourceReportName() const { return mpResource ? mpResource->GetReportName() : String(); }

// Takes ownership of the list; null just drops the present one.
void DialogBase::SetStyleGuides(DCArray<StyleGuideRef>* styleGuides) {
    // Without this test, setting the same list again would delete it and keep a dangling pointer.
    if (styleGuides == mpStyleGuides)
        return;
    delete mpStyleGuides;
    mpStyleGuides = styleGuides;
}

int32_t DialogBase::Serialize(DialogBase& element, void* object, MetaClassDescription* description,
                              MetaMemberDescription* member, MetaStream* stream) {
    if (!stream)
        return eMetaOp_Fail;
    const bool reading = stream->IsReading();
    // Must precede the members, as mFlags is one of them: an empty rule is dropped here, so the
    // bit is written clear and no rule follows.
    if (element.HasRule() && (!element.mpRule || element.mpRule->IsEmpty()))
        element.DeleteRule();
    // Derived from the pointer before the members go out, so the stored bool matches whether a
    // list follows.
    if (!reading)
        element.mbHasStyleGuides = element.mpStyleGuides != nullptr;

    // The members come first because a reader needs their flag and bool to know what else is
    // stored.
    const int32_t members = MetaOperation_Serialize(object, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    if (stream->HasError())
        return eMetaOp_Fail;

    // When reading, the bit has just come from the stream, and GetRule makes the object to read
    // into if there is none.
    if (element.HasRule()) {
        Rule* const rule = element.GetRule();
        if (RunOperation(rule, ::GetMetaClassDescription<Rule>(), eMetaOpSerialize, &MetaOperation_Serialize,
                         stream) != eMetaOp_Succeed ||
            stream->HasError())
            return stream->RefuseRead("dialog element", "the rule of element %u does not read", element.mUID);
    }
    if (element.mbHasStyleGuides) {
        // Handed to the element before it is filled, so the destructor frees it even if the read
        // fails.
        if (reading)
            element.SetStyleGuides(new DCArray<StyleGuideRef>());
        if (RunOperation(element.mpStyleGuides, ::GetMetaClassDescription<DCArray<StyleGuideRef>>(),
                         eMetaOpSerialize, &MetaOperation_Serialize, stream) != eMetaOp_Succeed ||
            stream->HasError())
            return stream->RefuseRead("dialog element", "the style guides of element %u do not read", element.mUID);
    }
    // An element read with an unassigned identifier marks the stream as converted, unless only the
    // local database is in use.
    if (reading && (element.mUID == kNoUID || element.mUID == kInvalidUID) && !IsLocalDatabaseOnly())
        stream->SetFlags(MetaStream::eStreamFlag_Converted);
    return eMetaOp_Succeed;
}

// Finishes the members, then the rule and style guides if present; past the members the answer is
// success whatever those two return.
int32_t DialogBase::SerializeFinish(DialogBase& element, void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    const int32_t members = MetaOperation_SerializeFinish(object, description, member, userData);
    if (members != eMetaOp_Succeed)
        return members;
    if (element.HasRule() && element.mpRule)
        RunOperation(element.mpRule, ::GetMetaClassDescription<Rule>(), eMetaOpSerializeFinish,
                     &MetaOperation_SerializeFinish, userData);
    if (element.mbHasStyleGuides && element.mpStyleGuides)
        RunOperation(element.mpStyleGuides, ::GetMetaClassDescription<DCArray<StyleGuideRef>>(),
                     eMetaOpSerializeFinish, &MetaOperation_SerializeFinish, userData);
    return eMetaOp_Succeed;
}

Handle<PropertySet> GetDefaultDialogPropertySet(const char* name) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return Handle<PropertySet>();
    Handle<PropertySet> found = cache->FindHandle(ResourceAddress::ConstructFromSymbol(Symbol(name)));
    // An object of another type under that name gives an empty handle, so callers receive property
    // sets or nothing.
    if (found.IsEmpty() || found.GetTypeDescription() != GetMetaClassDescription<PropertySet>())
        return Handle<PropertySet>();
    return found;
}

void MakeDefaultDialogPropertySets() {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return;
    static const char* const kNames[] = {"Default_Dialog_Dialog.prop", "Default_Dialog_Branch.prop",
                                         "Default_Dialog_Item.prop", "Default_Dialog_Exchange.prop",
                                         "Default_Dialog_Line.prop"};
    for (const char* const name : kNames) {
        PropertySet* const set = new PropertySet();
        if (!set)
            return;
        // Only the item set gets starting values; the other four are registered empty.
        if (std::strcmp(name, "Default_Dialog_Item.prop") == 0) {
            set->SetKeyValue(Symbol("dlg visible"), true);
            set->SetKeyValue(Symbol("dlg current exchange index"), int32_t(0));
            set->SetKeyValue(Symbol("dlg visited"), false);
            set->SetKeyValue(Symbol("dlg used exchange IDs"), DCArray<uint32_t>());
        }
        // Registering marks the set modified; a set already held keeps its place.
        const HandleBase handle = cache->RegisterRuntimeObject(Symbol(name), set, GetMetaClassDescription<PropertySet>());
        // The handle shows whose object the cache kept. If the name was already held, the new set
        // was not taken and is deleted here; otherwise it must live on.
        const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        if (!info || info->GetObject() != set)
            delete set;
    }
}

// Offset 0 is right only for classes that have DialogBase at the very start of the object.
void SetDialogBaseMember(MetaMemberDescription& member) {
    ContainerMeta::SetMember(member, "Baseclass_DialogBase", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<DialogBase>());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogBase>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[8];
    // The rule and style guides are absent because Serialize stores them after these members; the
    // parent link and resource pointer are not described either.
    const ContainerMeta::MemberLayout layout[] = {
        {"mDialogElemType", uint32_t(offsetof(DialogBase, mDialogElemType)), MemberFlag_EnumIntType,
         GetMetaClassDescription<int32_t>()},
        {"mUID", uint32_t(offsetof(DialogBase, mUID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mhBackgroundChore", uint32_t(offsetof(DialogBase, mhBackgroundChore)), 0,
         GetMetaClassDescription<Handle<Chore>>()},
        {"mbHasStyleGuides", uint32_t(offsetof(DialogBase, mbHasStyleGuides)), 0, GetMetaClassDescription<bool>()},
        {"mDependentVisBranch", uint32_t(offsetof(DialogBase, mDependentVisBranch)), 0,
         GetMetaClassDescription<String>()},
        {"mDescriptiveName", uint32_t(offsetof(DialogBase, mDescriptiveName)), 0, GetMetaClassDescription<String>()},
        {"mFlags", uint32_t(offsetof(DialogBase, mFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mTaskID", uint32_t(offsetof(DialogBase, mTaskID)), 0, GetMetaClassDescription<uint32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
