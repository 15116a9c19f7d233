#pragma once

// The common part of the elements of a legacy dialog resource ("dlg"):
// dialogs, branches, items, exchanges, lines and texts. The resource owns
// every element in one id map per kind; an element names its children by
// their ids in those maps, and carries mUID, an identifier unique across the
// kinds of its resource, and the mUID of its parent. An element may own a
// visibility rule (mFlags bit 0 set exactly while it does), a list of style
// guide references and a background chore.
//
// A stored element is its kind's member list (which begins with the members
// below), then the rule when mFlags bit 0 is set, then the style guide list
// when mbHasStyleGuides is set. Each kind's description installs
// SerializeDialogElement<Kind> as its stream operation. Main thread only.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <unordered_map>

class Chore;
class DialogResource;
class MetaStream;
class PropertySet;
class Rule;
class StyleGuideRef;
template <class T>
class DCArray;

// Language id -> number of uses.
using DialogLanguageIDCounts = std::unordered_map<int32_t, int32_t>;

class DialogBase {
public:
    // mDialogElemType of each kind.
    enum ElemType : int32_t {
        eElemType_Line = 0,
        eElemType_Exchange = 1,
        eElemType_Item = 2,
        eElemType_Branch = 3,
        eElemType_Dialog = 4,
        eElemType_Text = 5,
    };
    // mFlags: the element owns a rule.
    static constexpr uint32_t kFlagHasRule = 0x1;
    // Both mean that no identifier is assigned.
    static constexpr uint32_t kNoUID = 0;
    static constexpr uint32_t kInvalidUID = 0xFFFFFFFFu;

    // The owner may be null (an element being read has none yet).
    explicit DialogBase(DialogResource* resource = nullptr);
    virtual ~DialogBase();
    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;

    // The kind's default property set; empty while it is not registered.
    virtual Handle<PropertySet> GetDefaultProperties() = 0;
    // Removes the children from the resource, depth first.
    virtual void RemoveChildren() {}
    // Appends the language ids the current database holds. With
    // displayTextsExcluded, items, exchanges and texts leave out their own
    // display text; with recursive, the call goes on to the children.
    virtual void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive);
    // The same, counting each id (an absent id starts at 1).
    virtual void CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive);
    virtual const String& GetDisplayName(bool refresh);
    virtual bool IsVisible() { return false; }
    // mUID is assigned; kinds with children AND theirs.
    virtual bool HasValidUIDs() { return HasOwnValidUID(); }
    // One place towards the front (up) or the back among the parent's
    // children, or in the resource's top-level list for an element without
    // a parent. A parent answers true whenever it holds the child, moved or
    // not; the top level answers false when nothing moved.
    virtual bool Move(bool up);
    // True when the child is held; the base holds none and answers true.
    virtual bool MoveChild(int32_t childID, bool up);
    // The key in the resource's map of the kind; 0 when not there.
    virtual int32_t GetID() const = 0;
    // Sets mParentUID of each child to mUID and goes on down.
    virtual void UpdateChildParents() {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual DialogBase* GetDialogBase() { return this; }

    // The common part of a kind's copy: the owner only when this has none,
    // the kind, the rule (into this element's own), the background chore and
    // the dependent branch. mUID, mParentUID, mDescriptiveName, mTaskID and
    // the style guides stay.
    void CopyFrom(const DialogBase& other);
    // The rule, made on first use (flag 4, on the game-logic set); mFlags
    // bit 0 is set from then on.
    Rule* GetRule();
    Rule* FindRule() const { return mpRule; }
    void DeleteRule();
    // "<resource name>:<display name>" when the rule holds conditions or
    // actions, else the empty name.
    void UpdateRuleName();
    // The own chore when set and it loads; else, with fromParent, the
    // parent's own (one level only); else empty.
    Handle<Chore> GetBackgroundChore(bool fromParent);
    // The element of any kind whose mUID is mParentUID; null when none.
    DialogBase* GetParent() const;
    const String& GetResourceName() const;
    // The owner's name in reports (DialogResource::GetReportName).
    String GetResourceReportName() const;
    DialogResource* GetResource() const { return mpResource; }
    void SetResource(DialogResource* resource) { mpResource = resource; }
    // True without a dependent branch; otherwise whether the first branch of
    // that name (ignoring case) has a visible item not in fallback mode.
    bool IsDependentVisBranchVisible();
    Flags GetFlags() const { return mFlags; }
    bool HasRule() const { return (mFlags.mFlags & kFlagHasRule) != 0; }
    bool HasOwnValidUID() const { return mUID != kNoUID; }
    const DCArray<StyleGuideRef>* GetStyleGuides() const { return mpStyleGuides; }
    // Takes ownership of the list (null removes it).
    void SetStyleGuides(DCArray<StyleGuideRef>* styleGuides);

    // The stream steps around the kind's member walk: an empty rule is
    // deleted first; the rule and the style guides follow the members; a
    // read element without an identifier marks the stream as changed unless
    // only the local database is used. A member, rule or style guide part
    // that fails fails the element.
    static int32_t Serialize(DialogBase& element, void* object, MetaClassDescription* description,
                             MetaMemberDescription* member, MetaStream* stream);
    // The members' finish, then the rule's and the style guides'.
    static int32_t SerializeFinish(DialogBase& element, void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);

    int32_t mDialogElemType = eElemType_Line;
    String mDependentVisBranch;
    bool mbHasStyleGuides = false;
    uint32_t mUID = kNoUID;
    int32_t mParentUID = 0;   // not stored
    String mDescriptiveName;
    Flags mFlags;
    uint32_t mTaskID = 0;
    Handle<Chore> mhBackgroundChore;

private:
    Rule* mpRule = nullptr;                          // owned
    DCArray<StyleGuideRef>* mpStyleGuides = nullptr; // owned
    DialogResource* mpResource = nullptr;            // the owner; not stored
};

// Elements belong to their resource: references do not count.
inline void PtrModifyRefCount(DialogBase* element, int32_t delta) { IgnoreRefCountChange(element, delta); }

ENGINE_CLASS_TYPE_NAME(DialogBase);

// Members mDialogElemType, mUID, mhBackgroundChore, mbHasStyleGuides,
// mDependentVisBranch, mDescriptiveName, mFlags, mTaskID, walked as they
// are: the rule and style guides follow the whole element, so they belong
// to the kind's stream operation.
template <>
struct MetaClassBuilder<DialogBase> {
    static void Build(MetaClassDescription& description);
};

// The stream operations a kind installs on its description.
template <class Kind>
int32_t SerializeDialogElement(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* stream) {
    return DialogBase::Serialize(*static_cast<Kind*>(object), object, description, member,
                                 static_cast<MetaStream*>(stream));
}
template <class Kind>
int32_t SerializeFinishDialogElement(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                     void* userData) {
    return DialogBase::SerializeFinish(*static_cast<Kind*>(object), object, description, member, userData);
}

// The member record "Baseclass_DialogBase" (flag 0x10) that every kind's
// member list begins with.
void SetDialogBaseMember(MetaMemberDescription& member);

// Makes the five default property sets of the kinds ("Default_Dialog_Dialog.prop",
// "..._Branch", "..._Item" with its four keys, "..._Exchange", "..._Line")
// and registers each in the object cache, marked modified; for a caller that
// wants the defaults, once. Texts have none.
void MakeDefaultDialogPropertySets();
// The default property set registered under that name; empty when none is.
Handle<PropertySet> GetDefaultDialogPropertySet(const char* name);
