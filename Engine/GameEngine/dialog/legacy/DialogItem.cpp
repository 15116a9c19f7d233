/*
 * Keeps an item's ordered list of exchange ids in step with the resource that holds the exchange
 * objects. The item stores only ids; GetExchangeAt turns a position in the list into an object
 * through the resource, and the walks over children, the searches and the moves build on it.
 * Adding registers an exchange with the resource and appends the id it answers; removing drops the
 * id first and the resource's entry after it. Without a resource the lookups answer null and the
 * walks skip the children. The builder at the end describes the members to the meta system and
 * extends object collection from the item into its exchanges.
 */
#include "GameEngine/dialog/legacy/DialogItem.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogIDList.h"
#include "GameEngine/dialog/legacy/DialogResourceKinds.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/dialog/legacy/DialogItemInstance.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cctype>
#include <cstddef>
#include <iterator>
#include <string>

// A null answer makes GetDisplayName fall back to the item's own name.
const String* DialogResourceExchangeDisplayName(DialogExchange& exchange, bool refresh);

DialogItem::DialogItem() { mDialogElemType = eElemType_Item; }

DialogItem::DialogItem(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eElemType_Item;
    // Preferences may be absent; mPlaybackMode then keeps the default of its own type.
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue<EnumPlaybackMode>(Symbol("Default Item Playback Mode"), mPlaybackMode);
}

DialogItem::~DialogItem() = default;

Handle<PropertySet> DialogItem::GetDefaultProperties() { return GetDefaultDialogPropertySet("Default_Dialog_Item.prop"); }

// Empties the list from the back, so ids [4, 7, 9] go in the order 9, 7, 4. Each id leaves the
// list before the resource drops its exchange, so the list never names an exchange already removed
// here. Without a resource only the list is emptied.
void DialogItem::RemoveChildren() {
    while (mExchanges.GetSize() > 0) {
        const int32_t id = mExchanges[mExchanges.GetSize() - 1];
        DialogIDList::RemoveAt(mExchanges, mExchanges.GetSize() - 1);
        if (GetResource())
            GetResource()->RemoveResExchange(id);
    }
}

// Appends to what ids already holds: the item's own display text first, then the exchanges in list
// order. Nothing here filters duplicates; CountLanguageIDs makes the same walk to tally them.
void DialogItem::CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) {
    if (!displayTextsExcluded && mDispTextProxy.HasResource())
        ids.Append(mDispTextProxy.mLangID);
    if (!recursive)
        return;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i) {
        const Ptr<DialogExchange> exchange = GetExchangeAt(i);
        // An id the resource lacks gives a null exchange and is skipped; both flags are handed
        // down unchanged.
        if (DialogBase* const base = exchange ? DialogResourceKind<DialogExchange>::Base(exchange.Get()) : nullptr)
            base->CollectLanguageIDs(ids, displayTextsExcluded, recursive);
    }
}

void DialogItem::CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) {
    // An id met twice, say on the item and on one of its exchanges, raises the same entry twice.
    if (!displayTextsExcluded && mDispTextProxy.HasResource())
        ++counts[mDispTextProxy.mLangID];
    if (!recursive)
        return;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i) {
        const Ptr<DialogExchange> exchange = GetExchangeAt(i);
        if (DialogBase* const base = exchange ? DialogResourceKind<DialogExchange>::Base(exchange.Get()) : nullptr)
            base->CountLanguageIDs(counts, displayTextsExcluded, recursive);
    }
}

namespace {

// "item " followed by a digit 1 to 9 at its first occurrence, ignoring case.
bool IsAutomaticallyNamed(const String& name) {
    std::string lower(name.data(), name.size());
    // The cast matters: tolower is undefined for a negative char, which bytes outside ASCII can
    // be.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The match may sit anywhere, but just the first one is looked at: "Big Item 2" and "item 10"
    // count as automatic, "item 0" does not, and "Item x item 3" does not because 'x' follows the
    // first match.
    const size_t at = lower.find("item ");
    // A name that ends right after the match has no digit to read: for "item " alone, 0 + 5
    // reaches the size of 5.
    if (at == std::string::npos || at + 5 >= lower.size())
        return false;
    const char digit = lower[at + 5];
    return digit >= '1' && digit <= '9';
}

} // namespace

// An automatic name such as "Item 3" is passed over for any text that can be found, and comes back
// at the end only when neither the item nor its first exchange has one.
const String& DialogItem::GetDisplayName(bool refresh) {
    const Ptr<DialogExchange> first = GetExchangeAt(0);
    if (!mName.empty() && !IsAutomaticallyNamed(mName))
        return mName;
    if (const String& text = mDispTextProxy.GetText(refresh); !text.empty())
        return text;
    if (first) {
        if (const String* const text = DialogResourceExchangeDisplayName(*first, refresh))
            return *text;
    }
    return mName;
}

// Asking can itself write state: for an item that has none yet, the instance's constructor starts
// a shuffle cycle and marks the item visible.
bool DialogItem::IsVisible() { return DialogItemInstance(Ptr<DialogItem>(this), -1, 0).IsAvailable(); }

bool DialogItem::HasValidUIDs() {
    bool valid = HasOwnValidUID();
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i) {
        const Ptr<DialogExchange> exchange = GetExchangeAt(i);
        // The child's check stands left of the &&, so every exchange found is still checked after
        // an earlier one has failed.
        if (DialogBase* const base = exchange ? DialogResourceKind<DialogExchange>::Base(exchange.Get()) : nullptr)
            valid = base->HasValidUIDs() && valid;
    }
    return valid;
}

// True means that the child belongs to this item, not that it changed place, since MoveExchange's
// answer is not passed on.
bool DialogItem::MoveChild(int32_t childID, bool up) {
    if (!HasExchangeID(childID) || !GetResource())
        return false;
    MoveExchange(GetResource()->GetResExchange(childID).Get(), up);
    return true;
}

int32_t DialogItem::GetID() const { return GetResource() ? GetResource()->GetItemID(this) : 0; }

// Children hold a copy of this item's mUID, so after that value changes they name the old parent
// until this runs. It then goes on down, each exchange doing the same for its own children.
void DialogItem::UpdateChildParents() {
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i) {
        const Ptr<DialogExchange> exchange = GetExchangeAt(i);
        if (DialogBase* const base = exchange ? DialogResourceKind<DialogExchange>::Base(exchange.Get()) : nullptr) {
            base->mParentUID = int32_t(mUID);
            base->UpdateChildParents();
        }
    }
}

MetaClassDescription* DialogItem::GetMetaClassDescription() const { return ::GetMetaClassDescription<DialogItem>(); }

Ptr<DialogExchange> DialogItem::GetExchangeAt(int32_t index) const {
    // Callers may pass a stored position, such as an instance's current index, that no longer fits
    // the list, so the range is checked before the array is read.
    if (!GetResource() || index < 0 || index >= mExchanges.GetSize())
        return Ptr<DialogExchange>();
    return GetResource()->GetResExchange(mExchanges[index]);
}

int32_t DialogItem::IndexOfExchange(const DialogExchange* exchange) const {
    // Compares objects, not ids. The null test is needed because an id the resource lacks also
    // yields null and would otherwise match a null argument.
    for (int32_t i = 0; exchange && i < mExchanges.GetSize(); ++i) {
        if (GetExchangeAt(i).Get() == exchange)
            return i;
    }
    return -1;
}

bool DialogItem::HasExchangeID(int32_t id) const { return DialogIDList::Contains(mExchanges, id); }

void DialogItem::RemoveExchangeAt(int32_t index) {
    if (index < 0 || index >= mExchanges.GetSize())
        return;
    // The id is copied out first, because RemoveAt takes away the slot it is read from.
    const int32_t id = mExchanges[index];
    DialogIDList::RemoveAt(mExchanges, index);
    if (GetResource())
        GetResource()->RemoveResExchange(id);
}

bool DialogItem::RemoveLastExchange() {
    if (mExchanges.GetSize() == 0)
        return false;
    RemoveExchangeAt(mExchanges.GetSize() - 1);
    return true;
}

bool DialogItem::RemoveExchange(const DialogExchange* exchange) {
    // An exchange that is not in this item's list gives -1, so the resource's entry for it stays
    // untouched.
    const int32_t index = IndexOfExchange(exchange);
    if (index < 0)
        return false;
    RemoveExchangeAt(index);
    return true;
}

bool DialogItem::MoveExchange(const DialogExchange* exchange, bool up) {
    // Up means towards the front: with ids [4, 7, 9], moving 7 up gives [7, 4, 9]. Only the order
    // of ids changes, so the exchanges keep their ids.
    return DialogIDList::SwapWithNeighbour(mExchanges, IndexOfExchange(exchange), up ? -1 : 1);
}

Ptr<DialogExchange> DialogItem::AddNewExchange() {
    DialogResource* const resource = GetResource();
    if (!resource)
        return Ptr<DialogExchange>();
    Ptr<DialogExchange> exchange;
    // AddResExchange does two things at once: it answers the new id, which goes on the list, and
    // fills the pointer used below.
    mExchanges.Append(resource->AddResExchange(&exchange));
    exchange->mParentUID = int32_t(mUID);
    return exchange;
}

Ptr<DialogExchange> DialogItem::AddExchangeCopy(const DialogExchange* source) {
    if (!source)
        return Ptr<DialogExchange>();
    Ptr<DialogExchange> exchange = AddNewExchange();
    if (exchange)
        exchange->CopyFrom(*source);
    return exchange;
}

void DialogItem::CopyFrom(const DialogItem& other) {
    // Without this test, copying an item onto itself would remove its exchanges before they could
    // be read.
    if (&other == this)
        return;
    RemoveChildren();
    DialogBase::CopyFrom(other);
    mName = other.mName;
    mPlaybackMode = other.mPlaybackMode;
    mExitTrigger = other.mExitTrigger;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mBranchLink = other.mBranchLink;
    mbSpoken = other.mbSpoken;
    mbAllowAutoActing = other.mbAllowAutoActing;
    mbCutscene = other.mbCutscene;
    mbResetCurExchangeOnBranchReEntry = other.mbResetCurExchangeOnBranchReEntry;
    mhTexture = other.mhTexture;
    mbFallbackModeOn = other.mbFallbackModeOn;
    mFallbackInput = other.mFallbackInput;
    mDispTextProxy = other.mDispTextProxy;
    // The members above are copied in any case, but exchanges need a resource on both sides; if
    // either is missing, the item ends up with no exchanges.
    DialogResource* const from = other.GetResource();
    if (!GetResource() || !from)
        return;
    // The other's ids mean something only in its own resource, so each exchange is copied under a
    // new id here. Ids that resource lacks are skipped: [4, 7, 9] without 7 gives two copies.
    for (const int32_t id : other.mExchanges) {
        if (const Ptr<DialogExchange> source = from->GetResExchange(id))
            AddExchangeCopy(source.Get());
    }
}

namespace {

// Collecting objects of a type: the members, then every exchange through
// the exchange's description (which goes on to its lines).
int32_t CollectItemObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* record) {
    bool bSucceeded = MetaOperation_CollectObjects(object, description, member, record) == eMetaOp_Succeed;
    const auto* const item = static_cast<const DialogItem*>(object);
    MetaClassDescription* const exchangeType = GetMetaClassDescription<DialogExchange>();
    // The member walk sees mExchanges only as numbers, so the exchanges themselves have to be
    // visited here. One failure makes the whole answer a failure but does not stop the loop.
    for (int32_t i = 0; i < item->mExchanges.GetSize(); ++i)
        if (const Ptr<DialogExchange> exchange = item->GetExchangeAt(i))
            bSucceeded = PerformMetaOperation(exchange.Get(), exchangeType, nullptr, eMetaOpCollectObjects,
                                              MetaOperation_CollectObjects, record) == eMetaOp_Succeed &&
                         bSucceeded;
    return bSucceeded ? eMetaOp_Succeed : eMetaOp_Fail;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogItem>::Build(MetaClassDescription& description) {
    // The description is given addresses inside these arrays, so they are static and outlive the
    // call.
    static MetaMemberDescription members[17];
    static MetaOperationDescription operations[3];
    using I = DialogItem;
    MetaClassDescription* const textType = GetMetaClassDescription<String>();
    MetaClassDescription* const boolType = GetMetaClassDescription<bool>();
    MetaClassDescription* const intType = GetMetaClassDescription<int32_t>();
    SetDialogBaseMember(members[0]);
    description.AddMember(&members[0]);
    // Offsets come from offsetof, so the order here need not follow the class: mExitTrigger is
    // declared last but stands seventh.
    const ContainerMeta::MemberLayout layout[] = {
        {"mExchanges", uint32_t(offsetof(I, mExchanges)), 0, GetMetaClassDescription<DArray<int32_t>>()},
        {"mName", uint32_t(offsetof(I, mName)), 0, textType},
        {"mDispTextProxy", uint32_t(offsetof(I, mDispTextProxy)), 0, GetMetaClassDescription<LanguageResourceProxy>()},
        {"mPlaybackMode", uint32_t(offsetof(I, mPlaybackMode)), 0,
         GetMetaClassDescription<DialogItem::EnumPlaybackMode>()},
        {"mEnterScript", uint32_t(offsetof(I, mEnterScript)), 0, textType},
        {"mExitScript", uint32_t(offsetof(I, mExitScript)), 0, textType},
        {"mExitTrigger", uint32_t(offsetof(I, mExitTrigger)), 0, intType},
        {"mBranchLink", uint32_t(offsetof(I, mBranchLink)), 0, textType},
        {"mbSpoken", uint32_t(offsetof(I, mbSpoken)), 0, boolType},
        {"mbFallbackModeOn", uint32_t(offsetof(I, mbFallbackModeOn)), 0, boolType},
        {"mFallbackInput", uint32_t(offsetof(I, mFallbackInput)), 0, intType},
        {"mbResetCurExchangeOnBranchReEntry", uint32_t(offsetof(I, mbResetCurExchangeOnBranchReEntry)), 0, boolType},
        {"mbAllowAutoActing", uint32_t(offsetof(I, mbAllowAutoActing)), 0, boolType},
        {"mbCutscene", uint32_t(offsetof(I, mbCutscene)), 0, boolType},
        {"mhTexture", uint32_t(offsetof(I, mhTexture)), 0, GetMetaClassDescription<Handle<K3Texture>>()},
        {"mUserData", uint32_t(offsetof(I, mUserData)), 0, GetMetaClassDescription<Symbol>()},
    };
    // Slot 0 is the base class and the table fills the rest, 16 + 1 = 17, so a new entry in the
    // table needs a larger members array too.
    static_assert(std::size(layout) + 1 == std::size(members));
    ContainerMeta::AddMembers(description, members + 1, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeDialogElement<DialogItem>);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish,
                           &SerializeFinishDialogElement<DialogItem>);
    // Replaces the plain member walk for this type; CollectItemObjects calls that walk itself.
    ContainerMeta::Install(description, operations[2], eMetaOpCollectObjects, &CollectItemObjects);
}
#pragma GCC diagnostic pop
