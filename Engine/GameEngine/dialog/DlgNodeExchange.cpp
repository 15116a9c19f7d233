// The exchange node: its note and line collections, its entries and its
// stored form, which carries the collections behind the members.

#include "GameEngine/dialog/DlgNodeKinds.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeKindsMeta.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <iterator>

DlgNodeExchange::DlgNodeExchange() = default;

// The collections are cloned rather than shared, because each node deletes its own in the
// destructor.
DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNode(other), mhChore(other.mhChore), mEntries(other.mEntries), mPriority(other.mPriority) {
    if (other.mpNotes)
        mpNotes = new NoteCollection(*other.mpNotes);
    if (other.mpLines)
        mpLines = new DlgLineCollection(*other.mpLines);
    // A collection the heap could not copy is missing here, as are its flag
    // and its entries.
    if (!mpNotes)
        mFlags.mFlags &= ~eFlagHasNotes;
    if (!mpLines)
        mFlags.mFlags &= ~eFlagHasLines;
    // Pruning is needed only when the source had a collection that this copy lacks; otherwise the
    // copied entries refer to the cloned notes and lines.
    if ((other.mpNotes && !mpNotes) || (other.mpLines && !mpLines))
        PruneEntries();
}

DlgNodeExchange::~DlgNodeExchange() {
    delete mpNotes;
    delete mpLines;
}

// One map serves all exchange nodes. It is built on the first call and returned by reference, so a
// caller's changes stay for later callers.
std::map<String, String>& DlgNodeExchange::GetChoreAgentRemap() {
    static std::map<String, String> remap;
    return remap;
}

// Makes the collection on first use and returns null when the heap refuses. The flag is set only
// once the collection exists, because SerializeExchange goes by the flag to decide whether notes
// follow the members.
NoteCollection* DlgNodeExchange::GetNoteCollection() {
    if (!mpNotes) {
        mpNotes = new NoteCollection();
        if (mpNotes)
            mFlags.mFlags |= eFlagHasNotes;
    }
    return mpNotes;
}

DlgLineCollection* DlgNodeExchange::GetLineCollection() {
    if (!mpLines) {
        mpLines = new DlgLineCollection();
        if (mpLines)
            mFlags.mFlags |= eFlagHasLines;
    }
    return mpLines;
}

Note* DlgNodeExchange::FindNote(int32_t id) const { return mpNotes ? mpNotes->GetNote(id) : nullptr; }

DlgLine* DlgNodeExchange::FindLine(int32_t id) const { return mpLines ? mpLines->FindLine(id) : nullptr; }

int32_t DlgNodeExchange::GetEntryIDs(int32_t type, std::vector<int32_t>& ids) const {
    int32_t found = 0;
    for (const Entry& entry : mEntries) {
        if (entry.mType == type) {
            ids.push_back(entry.mID);
            ++found;
        }
    }
    return found;
}

String DlgNodeExchange::GetFirstLineText() const {
    for (const Entry& entry : mEntries) {
        if (entry.mType != Entry::eLine)
            continue;
        // An entry whose line cannot be found is passed over and the search goes on; the first
        // line found ends it, even if its text is empty.
        if (const DlgLine* const line = FindLine(entry.mID))
            return line->mLangResProxy.GetText();
    }
    return String();
}

// With bDelete the collection and its flag go; without it an empty collection stays and the flag
// is left as it was. Either way the note entries lose their targets and are pruned.
void DlgNodeExchange::ClearNotes(bool bDelete) {
    if (!mpNotes)
        return;
    if (bDelete) {
        delete mpNotes;
        // The pointer must be null before PruneEntries runs, since FindNote would otherwise look
        // into the deleted collection.
        mpNotes = nullptr;
        mFlags.mFlags &= ~eFlagHasNotes;
    } else {
        mpNotes->Clear();
    }
    PruneEntries();
}

void DlgNodeExchange::ClearLines(bool bDelete) {
    if (!mpLines)
        return;
    if (bDelete) {
        delete mpLines;
        mpLines = nullptr;
        mFlags.mFlags &= ~eFlagHasLines;
    } else {
        mpLines->Clear();
    }
    PruneEntries();
}

// Removes note and line entries whose target no longer exists; entries of another type stay. It
// asks FindNote and FindLine, so it has to run after the collections have changed.
void DlgNodeExchange::PruneEntries() {
    for (int32_t i = 0; i < mEntries.GetSize();) {
        const Entry& entry = mEntries[i];
        const bool missing = (entry.mType == Entry::eNote && !FindNote(entry.mID)) ||
                             (entry.mType == Entry::eLine && !FindLine(entry.mID));
        if (missing)
            mEntries.RemoveElement(i);
        else
            ++i;
    }
}

// Goes through the Clear methods so that flags and leftover entries are dropped along with the
// collections.
void DlgNodeExchange::DropEmptyCollections() {
    if (mpNotes && mpNotes->GetNumNotes() == 0)
        ClearNotes(true);
    if (mpLines && mpLines->GetNumLines() == 0)
        ClearLines(true);
}

namespace {

// Stands in for an operation that has nothing to do on an exchange node: it reports success and
// touches nothing.
int32_t ExchangeOperationSucceeds(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// A collection through its class's own operation, else the default.
template <class Collection>
int32_t RunOnCollection(Collection* collection, int32_t id, MetaOperation fallback, void* argument) {
    return PerformMetaOperation(collection, GetMetaClassDescription<Collection>(), nullptr, id, fallback, argument);
}

// Empty collections go first, so a write stores none; then the members;
// then the notes and lines the flags say the node has.
int32_t SerializeExchange(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* stream) {
    auto* const node = static_cast<DlgNodeExchange*>(object);
    if (!node || !stream)
        return eMetaOp_Fail;
    node->DropEmptyCollections();
    // The members go first because the flags tested below are among them: on a read, the flags
    // just loaded tell which collections follow in the stream. Notes come before lines in both
    // directions, and changing that order would break stored data.
    int32_t result = MetaOperation_Serialize(object, description, member, stream);
    if (result != eMetaOp_Succeed)
        return result;
    if (node->mFlags.mFlags & DlgNode::eFlagHasNotes) {
        // On a read the flag may be set while the collection does not exist yet, so the creating
        // getter is used to provide one to fill.
        NoteCollection* const notes = node->GetNoteCollection();
        if (!notes)
            return kDlgOutOfMemory;
        result = RunOnCollection(notes, eMetaOpSerialize, &MetaOperation_Serialize, stream);
        if (result != eMetaOp_Succeed)
            return result;
    }
    if (node->mFlags.mFlags & DlgNode::eFlagHasLines) {
        DlgLineCollection* const lines = node->GetLineCollection();
        if (!lines)
            return kDlgOutOfMemory;
        result = RunOnCollection(lines, eMetaOpSerialize, &MetaOperation_Serialize, stream);
    }
    return result;
}

int32_t CollectExchangeObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* record) {
    auto* const node = static_cast<DlgNodeExchange*>(object);
    if (!node)
        return eMetaOp_Fail;
    // The results of the member and collection passes are dropped; with a node present the
    // operation reports success. A node without notes or lines just skips that part.
    MetaOperation_CollectObjects(object, description, member, record);
    if (NoteCollection* const notes = node->FindNoteCollection())
        RunOnCollection(notes, eMetaOpCollectObjects, &MetaOperation_CollectObjects, record);
    if (DlgLineCollection* const lines = node->FindLineCollection())
        RunOnCollection(lines, eMetaOpCollectObjects, &MetaOperation_CollectObjects, record);
    return eMetaOp_Succeed;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgNodeExchange::Entry>::Build(MetaClassDescription& description) {
    using Entry = DlgNodeExchange::Entry;
    static MetaMemberDescription members[2];
    static MetaEnumDescription types[2];
    static constexpr MetaNamedValue kTypes[] = {{"eLine", Entry::eLine}, {"eNote", Entry::eNote}};
    const ContainerMeta::MemberLayout layout[] = {
        {"mID", uint32_t(offsetof(Entry, mID)), 0, GetMetaClassDescription<int32_t>()},
        {"mType", uint32_t(offsetof(Entry, mType)), 0, GetMetaClassDescription<int32_t>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 2);
    // Index 1 is mType in the layout above; reordering the layout without changing this index
    // would attach the type names to mID.
    SetDlgNamedValues(members[1], LinkNamedValues(types, kTypes));
}

// The node's own block comes third.
void MetaClassBuilder<DlgNodeExchange>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    static MetaOperationDescription operations[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mPriority", uint32_t(offsetof(DlgNodeExchange, mPriority)), 0, GetMetaClassDescription<float>()},
        {"mhChore", uint32_t(offsetof(DlgNodeExchange, mhChore)), 0, GetMetaClassDescription<Handle<Chore>>()},
        BaseMember<DlgNodeExchange, DlgNode>("Baseclass_DlgNode"),
        {"mEntries", uint32_t(offsetof(DlgNodeExchange, mEntries)), MemberFlag_Tagged,
         GetMetaClassDescription<DCArray<DlgNodeExchange::Entry>>()},
    };
    AddDlgMembers<DlgNodeExchange>(description, members, layout);
    // Replaces plain member serialization, which would leave out the notes and lines, as they are
    // not in the member list. Each installed operation takes its own slot of the static array, so
    // another one needs a larger array.
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeExchange);
    ContainerMeta::Install(description, operations[1], eMetaOpFloatPass, &ExchangeOperationSucceeds);
    ContainerMeta::Install(description, operations[2], eMetaOpCollectObjects, &CollectExchangeObjects);
}
#pragma GCC diagnostic pop
