/*
 * Holds a resource's dialogs, branches, items, exchanges, lines and texts in six id-to-pointer
 * maps that own the elements, while separate id lists say which dialogs, solo items and texts are
 * at the top. Lookups go through the maps by id, position, name or unique id and give null or 0
 * when nothing matches. Serialize handles the described members first, then a block of counts, ids
 * and bodies for the six kinds. After a read, elements nothing refers to are dropped, then parents
 * and rule names are set on what remains. The class description at the end ties these steps to the
 * meta system.
 */
#include "GameEngine/dialog/legacy/DialogResource.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogResourceKinds.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/scene/Rule.h"

#include <climits>
#include <cstddef>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <vector>

String DialogResourceLineText(DialogLine* line);
void DialogResourceExchangeLines(const DialogExchange& exchange, DArray<int32_t>& lines);
const String& DialogResourceTextName(const DialogText& text);

namespace {

constexpr const char* kCategory = "Dialog System";

// An id with no element gives null, so a list may name an id that is no longer in the map without
// harm to callers that test the result.
template <class T>
T* Lookup(const DialogResource::ElementMap<T>& map, int32_t id) {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

// A linear walk, as the maps are keyed by id alone. Null and an element this resource does not
// hold both give 0, so callers cannot tell the two apart.
template <class T>
int32_t ReverseLookup(const DialogResource::ElementMap<T>& map, const T* element) {
    if (!element)
        return 0;
    for (const auto& [id, each] : map) {
        if (each == element)
            return id;
    }
    return 0;
}

// Elements whose kind yields no base are skipped. If two elements share a uid, the first in map
// order is returned.
template <class T>
T* FindByUID(const DialogResource::ElementMap<T>& map, uint32_t uid) {
    for (const auto& [id, each] : map) {
        const DialogBase* const base = DialogResourceKind<T>::Base(each);
        if (base && base->mUID == uid)
            return each;
    }
    return nullptr;
}

// The counter is left on the id returned, not past it: with 5 and 6 taken and the counter at 5,
// this gives 7 and leaves 7. A second call before an element is stored under 7 gives 7 again, so
// insert before asking for the next. After INT32_MAX the search goes on from 1, which keeps new
// ids positive as long as the counter started so.
template <class T>
int32_t NextID(const DialogResource::ElementMap<T>& map, int32_t& counter) {
    while (map.count(counter))
        counter = counter == INT32_MAX ? 1 : counter + 1;
    return counter;
}

// Follows the order of the list, not of the map, so of two elements with the same name the one
// listed first wins. An element in the map but not in the list is not found.
template <class T>
T* FindListedByName(const DialogResource::ElementMap<T>& map, const DArray<int32_t>& list, const String& name) {
    for (const int32_t id : list) {
        T* const element = Lookup(map, id);
        if (element && element->mName.EqualsLowerCase(name))
            return element;
    }
    return nullptr;
}

// The map keeps the deleted pointers until it is cleared after the loop, so nothing that runs
// during a Delete may look elements up in it.
template <class T>
void DeleteAll(DialogResource::ElementMap<T>& map) {
    for (auto& [id, element] : map)
        DialogResourceKind<T>::Delete(element);
    map.clear();
}

} // namespace

// ---- Lookups ------------------------------------------------------------------------------

DialogResource::~DialogResource() { Clear(); }

Ptr<DialogDialog> DialogResource::GetResDialog(int32_t id) const { return Ptr<DialogDialog>(Lookup(mResDialogs, id)); }
Ptr<DialogBranch> DialogResource::GetResBranch(int32_t id) const { return Ptr<DialogBranch>(Lookup(mResBranches, id)); }
Ptr<DialogItem> DialogResource::GetResItem(int32_t id) const { return Ptr<DialogItem>(Lookup(mResItems, id)); }
Ptr<DialogExchange> DialogResource::GetResExchange(int32_t id) const {
    return Ptr<DialogExchange>(Lookup(mResExchanges, id));
}

// An index out of range and a listed id without an element both give an empty Ptr.
Ptr<DialogDialog> DialogResource::GetDialogAt(int32_t index) const {
    return index >= 0 && index < mDialogs.GetSize() ? GetResDialog(mDialogs[index]) : Ptr<DialogDialog>();
}

Ptr<DialogItem> DialogResource::GetSoloItemAt(int32_t index) const {
    return index >= 0 && index < mSoloItems.GetSize() ? GetResItem(mSoloItems[index]) : Ptr<DialogItem>();
}

Ptr<DialogDialog> DialogResource::FindDialogByName(const String& name) const {
    return Ptr<DialogDialog>(FindListedByName(mResDialogs, mDialogs, name));
}

// The visibility test is part of the match: with visibleOnly set, a hidden item does not end the
// search, and a later visible one of the same name is returned.
Ptr<DialogItem> DialogResource::FindSoloItemByName(const String& name, bool visibleOnly) const {
    for (const int32_t id : mSoloItems) {
        DialogItem* const item = Lookup(mResItems, id);
        if (item && item->mName.EqualsLowerCase(name) && (!visibleOnly || item->IsVisible()))
            return Ptr<DialogItem>(item);
    }
    return Ptr<DialogItem>();
}

Ptr<DialogDialog> DialogResource::FindDialogByUID(uint32_t uid) const {
    return Ptr<DialogDialog>(FindByUID(mResDialogs, uid));
}
Ptr<DialogBranch> DialogResource::FindBranchByUID(uint32_t uid) const {
    return Ptr<DialogBranch>(FindByUID(mResBranches, uid));
}
Ptr<DialogItem> DialogResource::FindItemByUID(uint32_t uid) const { return Ptr<DialogItem>(FindByUID(mResItems, uid)); }
Ptr<DialogExchange> DialogResource::FindExchangeByUID(uint32_t uid) const {
    return Ptr<DialogExchange>(FindByUID(mResExchanges, uid));
}

// Kinds are tried from dialogs down to texts, so a uid shared between kinds resolves to the
// earlier kind. The last three kinds get their base through DialogResourceKind instead of a plain
// pointer conversion.
DialogBase* DialogResource::FindElementByUID(uint32_t uid) const {
    if (DialogDialog* const dialog = FindByUID(mResDialogs, uid))
        return dialog;
    if (DialogBranch* const branch = FindByUID(mResBranches, uid))
        return branch;
    if (DialogItem* const item = FindByUID(mResItems, uid))
        return item;
    if (DialogExchange* const exchange = FindByUID(mResExchanges, uid))
        return DialogResourceKind<DialogExchange>::Base(exchange);
    if (DialogLine* const line = FindByUID(mResLines, uid))
        return DialogResourceKind<DialogLine>::Base(line);
    if (DialogText* const text = FindByUID(mResTexts, uid))
        return DialogResourceKind<DialogText>::Base(text);
    return nullptr;
}

int32_t DialogResource::GetDialogID(const DialogDialog* dialog) const { return ReverseLookup(mResDialogs, dialog); }
int32_t DialogResource::GetBranchID(const DialogBranch* branch) const { return ReverseLookup(mResBranches, branch); }
int32_t DialogResource::GetItemID(const DialogItem* item) const { return ReverseLookup(mResItems, item); }
int32_t DialogResource::GetExchangeID(const DialogExchange* exchange) const {
    return ReverseLookup(mResExchanges, exchange);
}
int32_t DialogResource::GetTextID(const DialogText* text) const { return ReverseLookup(mResTexts, text); }

// ---- Ids ----------------------------------------------------------------------------------

int32_t DialogResource::NextDialogID() { return NextID(mResDialogs, miNextDialogID); }
int32_t DialogResource::NextBranchID() { return NextID(mResBranches, miNextBranchID); }
int32_t DialogResource::NextItemID() { return NextID(mResItems, miNextItemID); }
int32_t DialogResource::NextExchangeID() { return NextID(mResExchanges, miNextExchangeID); }
int32_t DialogResource::NextLineID() { return NextID(mResLines, miNextLineID); }
int32_t DialogResource::NextTextID() { return NextID(mResTexts, miNextTextID); }

// There is no map of chores to check against, so this one steps first and then returns: a counter
// at 4 gives 5 and stays at 5. Two calls in a row therefore differ, unlike the calls above, but
// after the wrap to 1 nothing stops an old id from coming up again.
int32_t DialogResource::NextChoreID() {
    miNextChoreID = miNextChoreID == INT32_MAX ? 1 : miNextChoreID + 1;
    return miNextChoreID;
}

// Empties the maps only. The id lists and the counters keep their values, so ids still listed find
// no element until the maps are filled again.
void DialogResource::Clear() {
    DeleteAll(mResDialogs);
    DeleteAll(mResBranches);
    DeleteAll(mResItems);
    DeleteAll(mResExchanges);
    DeleteAll(mResLines);
    DeleteAll(mResTexts);
}

// ---- Stream -------------------------------------------------------------------------------

struct DialogResourceStream {
    // Writes all ids, then all bodies. Both loops walk the same unchanged map, so the n-th body
    // belongs to the n-th id, which is how ReadElements pairs them.
    template <class T>
    static int32_t WriteElements(DialogResource& resource, MetaStream* stream) {
        DialogResource::ElementMap<T>& map = DialogResourceKind<T>::Map(resource);
        for (const auto& [id, element] : map) {
            // The map key is const and the stream call takes a pointer it could write through, so
            // it gets a copy.
            int32_t stored = id;
            stream->serialize_int32(&stored);
        }
        for (const auto& [id, element] : map) {
            DialogBase* const base = DialogResourceKind<T>::Base(element);
            MetaClassDescription* const description = base ? base->GetMetaClassDescription() : nullptr;
            // By now the ids of this kind are already in the stream, so a failure here leaves a
            // partial block behind and the whole write has to count as failed.
            if (!description) {
                ReportFailure(resource, "%s cannot be written yet", DialogResourceKind<T>::kWhat);
                return eMetaOp_Fail;
            }
            if (PerformMetaOperation(base->GetDialogBase(), description, nullptr, eMetaOpSerialize,
                                     &MetaOperation_Serialize, stream) != eMetaOp_Succeed)
                return eMetaOp_Fail;
        }
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // The ids, then as many bodies; the later of two equal ids wins and the
    // earlier element is deleted. A body that does not read fails the read.
    template <class T>
    static int32_t ReadElements(DialogResource& resource, MetaStream* stream, int32_t count) {
        // A negative count is treated like zero, in step with Read, which leaves such counts out
        // of its total.
        if (count <= 0)
            return eMetaOp_Succeed;
        const char* const what = DialogResourceKind<T>::kWhat;
        // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation.
        // A count of 1000, for instance, needs 4000 bytes for the ids alone.
        if (!stream->RecordsFit(uint64_t(count), sizeof(int32_t)))
            return stream->RefuseRead("dialog resource", "%d %s do not fit the data", count, what);
        std::vector<int32_t> ids(static_cast<size_t>(count));
        for (int32_t& id : ids)
            stream->serialize_int32(&id);
        if (stream->HasError())
            return eMetaOp_Fail;
        MetaClassDescription* const description = DialogResourceKind<T>::Description();
        // The elements are held here until every body has been read. On an early return they are
        // deleted with the vector, and the resource's map for this kind is still as it was.
        std::vector<std::unique_ptr<T, void (*)(T*)>> read;
        // With the room made up front, emplace_back does not have to allocate while a new element
        // is held only by a raw pointer.
        read.reserve(ids.size());
        for (int32_t i = 0; i < count; ++i) {
            T* const element = DialogResourceKind<T>::MakeForRead();
            DialogBase* const base = element ? DialogResourceKind<T>::Base(element) : nullptr;
            // MakeForRead may have given null, and that null goes to Delete below, so the Delete
            // of each kind has to accept it.
            if (!base || !description) {
                DialogResourceKind<T>::Delete(element);
                return stream->RefuseRead("dialog resource", "%s cannot be read yet", what);
            }
            // Owned before its body is read, so the element that fails is deleted along with those
            // read before it.
            read.emplace_back(element, &DialogResourceKind<T>::Delete);
            // The stream is asked as well as the operation, since an operation can report success
            // while the stream has recorded an error.
            if (PerformMetaOperation(base->GetDialogBase(), description, nullptr, eMetaOpSerialize,
                                     &MetaOperation_Serialize, stream) != eMetaOp_Succeed ||
                stream->HasError())
                return stream->RefuseRead("dialog resource", "element %d of the %s does not read", ids[size_t(i)],
                                          what);
            base->SetResource(&resource);
        }
        // The map is not emptied first, so elements already in the resource stay unless a read id
        // equals theirs. With the ids 3, 7, 3, the third body finds the first in its slot, deletes
        // it and takes its place; a new id starts with a null slot.
        DialogResource::ElementMap<T>& map = DialogResourceKind<T>::Map(resource);
        for (size_t i = 0; i < ids.size(); ++i) {
            T*& slot = map[ids[i]];
            if (slot)
                DialogResourceKind<T>::Delete(slot);
            slot = read[i].release();
        }
        return eMetaOp_Succeed;
    }

    // The format must take exactly one string argument, filled by `what`. Without a console the
    // failure shows only in the result code.
    static void ReportFailure(const DialogResource& resource, const char* format, const char* what) {
        if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
            console->SetStatus(0, kCategory);
            console->Printf("Dialog resource \"%s\": ", resource.mResourceName.c_str());
            console->Printf(format, what);
            console->Printf("\n");
        }
    }

    // Layout: six counts, then for each kind its ids and bodies, in the order dialogs, branches,
    // items, exchanges, lines, texts. Read relies on the same order.
    static int32_t Write(DialogResource& resource, MetaStream* stream) {
        int32_t counts[] = {
            int32_t(resource.mResDialogs.size()), int32_t(resource.mResBranches.size()),
            int32_t(resource.mResItems.size()),   int32_t(resource.mResExchanges.size()),
            int32_t(resource.mResLines.size()),   int32_t(resource.mResTexts.size()),
        };
        for (int32_t& count : counts)
            stream->serialize_int32(&count);
        // This changes the resource in memory, not just the data written: after a save, rules held
        // by lines have lost their conditions and actions. FindRule is tested too, because HasRule
        // alone does not promise a rule to clear.
        for (const auto& [id, line] : resource.mResLines) {
            DialogBase* const base = DialogResourceKind<DialogLine>::Base(line);
            if (base && base->HasRule() && base->FindRule())
                base->FindRule()->ClearConditionsAndActions();
        }
        // Values in a braced list are evaluated left to right, which fixes the order of the blocks
        // in the stream. Every kind is attempted even after one fails, and the first failure is
        // what gets returned.
        const int32_t results[] = {
            WriteElements<DialogDialog>(resource, stream),   WriteElements<DialogBranch>(resource, stream),
            WriteElements<DialogItem>(resource, stream),     WriteElements<DialogExchange>(resource, stream),
            WriteElements<DialogLine>(resource, stream),     WriteElements<DialogText>(resource, stream),
        };
        for (const int32_t result : results) {
            if (result != eMetaOp_Succeed)
                return result;
        }
        return eMetaOp_Succeed;
    }

    static int32_t Read(DialogResource& resource, MetaStream* stream) {
        // Starts at zero, so a count the stream does not deliver stays harmless until the error
        // check below.
        int32_t counts[6] = {};
        // Six counts near INT32_MAX add up to almost 13 billion, which would overflow 32 bits, so
        // the sum is kept in 64. Negative counts are skipped, as they would otherwise hide large
        // ones.
        uint64_t total = 0;
        for (int32_t& count : counts) {
            stream->serialize_int32(&count);
            if (count > 0)
                total += uint64_t(count);
        }
        if (stream->HasError())
            return eMetaOp_Fail;
        // Every element takes at least its id.
        if (total > 0 && !stream->RecordsFit(total, sizeof(int32_t)))
            return stream->RefuseRead("dialog resource", "%llu elements do not fit the data",
                                      static_cast<unsigned long long>(total));
        using Reader = int32_t (*)(DialogResource&, MetaStream*, int32_t);
        // Reader i takes counts[i], so the order here must match the one in Write. A new kind
        // needs its count, its reader and its writer added at the same position.
        const Reader readers[] = {&ReadElements<DialogDialog>,   &ReadElements<DialogBranch>,
                                  &ReadElements<DialogItem>,     &ReadElements<DialogExchange>,
                                  &ReadElements<DialogLine>,     &ReadElements<DialogText>};
        static_assert(std::size(readers) == std::size(counts));
        // Stops at the first kind that fails, since the stream is then no longer at the start of
        // the next block. Kinds read before it stay in the resource, without the purge, parent and
        // naming steps below.
        for (size_t i = 0; i < std::size(readers); ++i) {
            const int32_t result = readers[i](resource, stream, counts[i]);
            if (result != eMetaOp_Succeed)
                return result;
        }
        // The purge comes first so that the two steps after it deal only with elements that stay.
        // It judges by the id lists, which Serialize has already read with the members.
        resource.RemoveUnreferencedElements();
        UpdateParents(resource);
        NameRules(resource);
        return eMetaOp_Succeed;
    }

    // Starts from the listed dialogs and solo items only; whatever lies below them is left to
    // UpdateChildParents. A listed id without an element is passed over.
    static void UpdateParents(DialogResource& resource) {
        for (const int32_t id : resource.mDialogs) {
            if (DialogDialog* const dialog = Lookup(resource.mResDialogs, id))
                dialog->UpdateChildParents();
        }
        for (const int32_t id : resource.mSoloItems) {
            if (DialogItem* const item = Lookup(resource.mResItems, id))
                item->UpdateChildParents();
        }
    }

    // Goes through the whole map rather than the id lists, so elements at any depth are covered
    // without following parents or children.
    template <class T>
    static void NameRulesOf(DialogResource& resource) {
        for (const auto& [id, element] : DialogResourceKind<T>::Map(resource)) {
            DialogBase* const base = DialogResourceKind<T>::Base(element);
            if (base && base->HasRule())
                base->UpdateRuleName();
        }
    }

    static void NameRules(DialogResource& resource) {
        NameRulesOf<DialogDialog>(resource);
        NameRulesOf<DialogBranch>(resource);
        NameRulesOf<DialogItem>(resource);
        NameRulesOf<DialogExchange>(resource);
        NameRulesOf<DialogLine>(resource);
        NameRulesOf<DialogText>(resource);
    }
};

// Serves both directions. The described members go first because the element block depends on
// them: when reading, the purge would find empty lists and drop everything if they came later.
int32_t DialogResource::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* userData) {
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (!object || !stream)
        return eMetaOp_Fail;
    const int32_t members = MetaOperation_Serialize(object, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    // Keeps a stream that failed among the members from being taken for the start of the element
    // counts.
    if (stream->HasError())
        return eMetaOp_Fail;
    DialogResource& resource = *static_cast<DialogResource*>(object);
    return stream->IsReading() ? DialogResourceStream::Read(resource, stream)
                               : DialogResourceStream::Write(resource, stream);
}

// ---- Purge --------------------------------------------------------------------------------

namespace {

void ReportDropped(const DialogResource& resource, const char* kind, const String& name) {
    if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
        console->SetStatus(0, kCategory);
        console->Printf("Dialog resource \"%s\": dropping the unreferenced %s \"%s\"\n",
                        resource.mResourceName.c_str(), kind, name.c_str());
    }
}

} // namespace

namespace {

using IdSet = std::unordered_set<int32_t>;

void AddIds(IdSet& set, const DArray<int32_t>& list) {
    for (const int32_t id : list)
        set.insert(id);
}

// Removes, one by one, every element of the map whose id is not held; each
// is reported first, named as `name` gives.
template <class T, class Name, class Remove>
void DropUnheld(DialogResource& resource, const DialogResource::ElementMap<T>& map, const IdSet& held,
                const char* kind, Name name, Remove remove) {
    // The ids are collected first because `remove` erases from this same map, and erasing during
    // the walk could invalidate the iterator in use.
    std::vector<int32_t> dropped;
    for (const auto& [id, element] : map) {
        if (!held.count(id))
            dropped.push_back(id);
    }
    for (const int32_t id : dropped) {
        const auto found = map.find(id);
        if (found == map.end())
            continue;   // went with an element dropped before it
        // The name has to be fetched before the removal, while the element still exists.
        ReportDropped(resource, kind, name(found->second));
        remove(id);
    }
}

} // namespace

// Each step sees what the steps before it removed.
void DialogResource::RemoveUnreferencedElements() {
    // Works from the top down, rebuilding the held set at each level from what survived the level
    // above. If dialog 4 is not listed in mDialogs it goes, and its branch 9, if still there and
    // listed by no other dialog, is then unheld and goes in the next step. In the other order
    // branch 9 would be kept.
    IdSet held;
    AddIds(held, mDialogs);
    DropUnheld(*this, mResDialogs, held, "dialog", [](DialogDialog* d) { return d->mName; },
               [this](int32_t id) { RemoveResDialog(id); });

    held.clear();
    // Elements are used without a null test from here on, so the maps must not hold null.
    // ReadElements keeps to that by storing only elements it managed to make.
    for (const auto& [id, dialog] : mResDialogs)
        AddIds(held, dialog->mBranches);
    DropUnheld(*this, mResBranches, held, "branch", [](DialogBranch* b) { return b->mName; },
               [this](int32_t id) { RemoveResBranch(id); });

    held.clear();
    // An item can be held in four ways: as a solo item, or by a branch's normal, enter or exit
    // list. Leaving one out here would delete items still in use.
    AddIds(held, mSoloItems);
    for (const auto& [id, branch] : mResBranches) {
        AddIds(held, branch->mItems);
        AddIds(held, branch->mEnterItems);
        AddIds(held, branch->mExitItems);
    }
    DropUnheld(*this, mResItems, held, "item", [](DialogItem* i) { return i->mName; },
               [this](int32_t id) { RemoveResItem(id); });

    held.clear();
    for (const auto& [id, item] : mResItems)
        AddIds(held, item->mExchanges);
    // Exchanges are reported with an empty name, so the console line shows only the kind.
    DropUnheld(*this, mResExchanges, held, "exchange", [](DialogExchange*) { return String(); },
               [this](int32_t id) { RemoveResExchange(id); });

    held.clear();
    // One array is passed for every exchange and read once after the loop, so
    // DialogResourceExchangeLines has to append to it and not start it afresh. Repeated ids do no
    // harm, as the set merges them.
    DArray<int32_t> lines;
    for (const auto& [id, exchange] : mResExchanges)
        DialogResourceExchangeLines(*exchange, lines);
    AddIds(held, lines);
    DropUnheld(*this, mResLines, held, "line", [](DialogLine* l) { return DialogResourceLineText(l); },
               [this](int32_t id) { RemoveResLine(id); });

    held.clear();
    // Texts are held by the resource's own list alone, so this step does not depend on the levels
    // above.
    AddIds(held, mTexts);
    DropUnheld(*this, mResTexts, held, "text", [](DialogText* t) { return DialogResourceTextName(*t); },
               [this](int32_t id) { RemoveResText(id); });
}

// ---- Description --------------------------------------------------------------------------

namespace {

// The untyped last argument must point to a String, which is copied into the resource.
int32_t SetResourceName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    static_cast<DialogResource*>(object)->mResourceName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

// Accepts the operation and does nothing, so whoever performs it gets a success.
int32_t Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// A resource made as a copy through its description is a new, empty one.
void ConstructEmptyResource(void* address, const void*) {
    // The source is ignored on purpose of ownership: the maps hold raw pointers that the
    // destructor deletes, so copying them would have two resources delete the same elements.
    if (address)
        new (address) DialogResource();
}

// Takes the standard table for the class and replaces the copy constructor alone; the other
// operations stay as generated.
constexpr MetaObjectOperations MakeResourceOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<DialogResource>::MakeTable();
    table.mpCopyConstruct = &ConstructEmptyResource;
    return table;
}

constexpr MetaObjectOperations kResourceOperations = MakeResourceOperations();

} // namespace

const MetaObjectOperations* MetaClassBuilder<DialogResource>::GetObjectOperations() { return &kResourceOperations; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogResource>::Build(MetaClassDescription& description) {
    // Static, because the description goes on using these arrays after Build has returned.
    static MetaMemberDescription members[13];
    static MetaOperationDescription operations[3];
    description.mpExt = DialogResource::kExtension;
    using R = DialogResource;
    MetaClassDescription* const int32Type = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const listType = GetMetaClassDescription<DArray<int32_t>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"miNextDialogID", uint32_t(offsetof(R, miNextDialogID)), 0, int32Type},
        {"miNextBranchID", uint32_t(offsetof(R, miNextBranchID)), 0, int32Type},
        {"miNextItemID", uint32_t(offsetof(R, miNextItemID)), 0, int32Type},
        {"miNextExchangeID", uint32_t(offsetof(R, miNextExchangeID)), 0, int32Type},
        {"miNextLineID", uint32_t(offsetof(R, miNextLineID)), 0, int32Type},
        {"miNextTextID", uint32_t(offsetof(R, miNextTextID)), 0, int32Type},
        {"miNextChoreID", uint32_t(offsetof(R, miNextChoreID)), 0, int32Type},
        {"mDialogs", uint32_t(offsetof(R, mDialogs)), 0, listType},
        {"mSoloItems", uint32_t(offsetof(R, mSoloItems)), 0, listType},
        {"mTexts", uint32_t(offsetof(R, mTexts)), 0, listType},
        {"mProjectID", uint32_t(offsetof(R, mProjectID)), 0, int32Type},
        {"mResourcePath", uint32_t(offsetof(R, mResourcePath)), 0, GetMetaClassDescription<String>()},
        {"mTaskID", uint32_t(offsetof(R, mTaskID)), 0, GetMetaClassDescription<uint32_t>()},
    };
    // Adding a row means enlarging `members` as well, or this stops the build. The `operations`
    // array has no such check and must be kept in step with the Install calls by hand.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &DialogResource::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSetObjectName, &SetResourceName);
    ContainerMeta::Install(description, operations[2], eMetaOpSixteen, &Succeed);
    // The element kinds a file names are known by then.
    GetMetaClassDescription<DialogDialog>();
    GetMetaClassDescription<DialogBranch>();
    GetMetaClassDescription<DialogItem>();
}
#pragma GCC diagnostic pop

// Prefers the resource's own name, and otherwise asks the handle registry which entry holds this
// object. An empty string means neither knew a name.
String DialogResource::GetReportName() const {
    if (!mResourceName.empty())
        return mResourceName;
    HandleBase holder;
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->FindByObject(holder, this);
    const HandleObjectInfo* const info = holder.GetHandleObjectInfo();
    // The holder may have been left empty, or no registry may exist, so the entry's name is used
    // only if the entry really points at this resource.
    return info && info->GetObject() == this ? info->GetNameText() : String();
}
