/*
 * Keeps authoring notes and their entries in memory, copies them deeply and passes them through
 * meta streams. The containers hold plain pointers, so whatever takes a note or entry out of one
 * must also delete it. Serialising runs the member-wise pass first, for names, ids and counters,
 * then passes a count and the parts themselves, because the containers are flagged as not
 * serialised. The builders at the end describe the classes and install those stream operations.
 */
#include "GameEngine/dialog/legacy/Note.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <ctime>
#include <iterator>
#include <new>

// These are the definitions for the templates that Note.h declares extern; without them code using
// the header would not link.
template class DCArray<Ptr<Note::Entry>>;
template struct DCArrayMeta<Ptr<Note::Entry>>;
ENGINE_MAP_CLASSES(, int32_t, Ptr<Note>, std::less<int32_t>)
template struct MapMeta<int32_t, Ptr<Note>, std::less<int32_t>>;

namespace {

constexpr const char* kUserNameKey = "Note User Name";

// The count passed through the stream; when reading, false (the stream
// refused) for a negative count or one the bytes left cannot hold.
bool SerializeCount(MetaStream* stream, int32_t& count, const char* what) {
    if (stream->IsReading())
        return ReadDlgStoredCount(stream, what, count);
    stream->serialize_int32(&count);
    return true;
}

DateStamp Now() { return DateStamp::FromUnixTime(int64_t(std::time(nullptr))); }

} // namespace

// ---- Note ---------------------------------------------------------------------------

Note::Entry::~Entry() = default;

MetaClassDescription* Note::Entry::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Note::Entry>();
}

// The array's pointers do not own, so the entries must be deleted before the array goes.
Note::~Note() { ClearEntries(); }

MetaClassDescription* Note::GetMetaClassDescription() const { return ::GetMetaClassDescription<Note>(); }

bool Note::Assign(const Note& source) {
    // Clearing below would otherwise delete the very entries about to be copied.
    if (this == &source)
        return true;
    ClearEntries();
    // These are taken before the entries, so after a false return the name, id and counter are
    // already the source's while the entries stop at the last one copied.
    mName = source.mName;
    miUniqueID = source.miUniqueID;
    miNextUniqueID = source.miNextUniqueID;
    for (const Ptr<Entry>& from : source.mEntries) {
        // Entry inherits the non-throwing operator new of DlgObjIDOwner, so a refused allocation
        // arrives as null and the check below is needed.
        Entry* const copy = new Entry(*from);
        if (!copy)
            return false;
        // Until the push succeeds nothing else points at the copy, so a failed push must delete it
        // here.
        if (!mEntries.PushBack(Ptr<Entry>(copy))) {
            delete copy;
            return false;
        }
    }
    return true;
}

// Each slot is emptied as its entry is deleted, so no slot points at a dead entry when the array
// is cut to zero.
void Note::ClearEntries() {
    for (Ptr<Entry>& entry : mEntries) {
        delete entry.Get();
        entry = nullptr;
    }
    mEntries.Truncate(0);
}

Note::Entry* Note::AddEntry() {
    Entry* const entry = new Entry();
    if (!entry)
        return nullptr;
    entry->mStamp = Now();
    // The number is drawn before the push, so an entry that cannot be stored still uses one up and
    // leaves a gap in the ids.
    entry->CreateWithGenerator(*this);
    entry->mDlgObjID = DlgObjID::Empty();
    if (!mEntries.PushBack(Ptr<Entry>(entry))) {
        delete entry;
        return nullptr;
    }
    // This comes last because the author is optional: without preferences, or without the key, the
    // entry is still returned and its author stays empty.
    if (PropertySet* const preferences = GetPreferences()) {
        if (const String* const author = preferences->FindKeyValueAs<String>(Symbol(kUserNameKey)))
            entry->mAuthor = *author;
    }
    return entry;
}

int32_t Note::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    auto* const note = static_cast<Note*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    // The member pass covers the two bases and the name. When reading, it also brings in the
    // stored counter that is saved further down.
    bool allDone = MetaOperation_Serialize(object, description, member, stream) == eMetaOp_Succeed;
    MetaClassDescription* const entryType = ::GetMetaClassDescription<Entry>();
    int32_t count = note->mEntries.GetSize();
    // A refused count returns before the old entries are cleared, so they stay, although the
    // member pass has already run.
    if (!SerializeCount(stream, count, "note entries"))
        return eMetaOp_Fail;
    // The scope object lives until the function returns, so that all the entries fall inside it.
    const DlgStreamParts list(stream, "mEntries");
    if (stream->IsWriting()) {
        // One failed entry does not end the loop: the rest are still written, and the failure
        // shows only in the result.
        for (Ptr<Entry>& entry : note->mEntries)
            allDone &= SerializeDlgPart(entry.Get(), entryType, stream) == eMetaOp_Succeed;
        return allDone && !stream->HasError() ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    note->ClearEntries();
    // The entries take placeholder ids until their stored ones are read;
    // the counter then goes back to the stored one.
    const int32_t storedCounter = note->NextID(true);
    int32_t result = eMetaOp_Succeed;
    for (int32_t i = 0; i < count && !stream->HasError(); ++i) {
        Entry* const entry = new Entry();
        if (!entry) {
            result = kDlgOutOfMemory;
            break;
        }
        entry->CreateWithGenerator(*note);
        // The entry joins the list before it is read, so one cut short by the end of the data
        // stays in the note, which deletes it later; the call then reports failure.
        if (!note->mEntries.PushBack(Ptr<Entry>(entry))) {
            delete entry;
            result = kDlgOutOfMemory;
            break;
        }
        allDone &= SerializeDlgPart(entry, entryType, stream) == eMetaOp_Succeed;
    }
    // This runs on the out-of-memory path too. A stored counter of 4 with three entries is 4 again
    // here, although the placeholder ids moved it on.
    note->miNextUniqueID = storedCounter;
    // Running out of memory keeps its own code, so a caller can tell it from a plain failure.
    if (result != eMetaOp_Succeed)
        return result;
    return allDone && !stream->HasError() ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- NoteCollection -----------------------------------------------------------------

NoteCollection::~NoteCollection() { Clear(); }

MetaClassDescription* NoteCollection::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<NoteCollection>();
}

int32_t NoteCollection::AddNote(Note** out) {
    if (out)
        *out = nullptr;
    // Note does not derive from DlgObjIDOwner as Entry does, so the non-throwing form has to be
    // asked for by name.
    Note* const note = new (std::nothrow) Note();
    if (!note)
        return UID::InvalidID;
    // A counter read from damaged data, or wrapped, may name a held note:
    // such ids are passed over (at most one step per note held).
    do
        note->miUniqueID = NextID(true);
    while (mNotes.find(note->miUniqueID) != mNotes.end());
    // With notes 1 and 2 held and a counter of 1, the loop passes both and stops at 3. The id is
    // free by now, so Store displaces nothing here.
    Store(note->miUniqueID, note);
    if (out)
        *out = note;
    return note->miUniqueID;
}

// The collection keeps ownership: the pointer is good only until the note is removed, replaced or
// cleared.
Note* NoteCollection::GetNote(int32_t id) const {
    const auto found = mNotes.find(id);
    return found == mNotes.end() ? nullptr : found->second.Get();
}

bool NoteCollection::RemoveNote(int32_t id) {
    const auto found = mNotes.find(id);
    if (found == mNotes.end())
        return false;
    // The pointer is taken out first because erasing invalidates the iterator, and the map lets go
    // of the note before it is deleted. The counter is left alone, so the freed id is not handed
    // out next.
    Note* const note = found->second.Get();
    mNotes.erase(found);
    delete note;
    return true;
}

void NoteCollection::Clear() {
    for (auto& [id, note] : mNotes)
        delete note.Get();
    mNotes.clear();
    // With no notes left no id is in use, so the numbering may start over.
    Reset();
}

void NoteCollection::Assign(const NoteCollection& source) {
    // Clear would otherwise empty the source before it is copied.
    if (this == &source)
        return;
    Clear();
    for (const auto& [id, from] : source.mNotes) {
        Note* const copy = new (std::nothrow) Note();
        if (!copy)
            break;
        copy->Assign(*from);
        // The key is the source's key; the copy's own id already came over with Note::Assign.
        Store(id, copy);
    }
    // This must follow Clear, which resets the counter. It is also reached when an allocation
    // fails and the loop breaks off, so a partial copy still numbers new notes from the source's
    // counter.
    miNextUniqueID = source.miNextUniqueID;
}

// Without bClearFirst the ids are merged into what the set already holds, so ids of several
// collections can be gathered.
void NoteCollection::GetNoteIDs(Set<int32_t>& ids, bool bClearFirst) const {
    if (bClearFirst)
        ids.clear();
    for (const auto& [id, note] : mNotes)
        ids.insert(id);
}

// Walks the notes in id order and their entries in list order, and stops at the first match.
bool NoteCollection::HasCategory(const String& category) const {
    for (const auto& [id, note] : mNotes) {
        for (const Ptr<Note::Entry>& entry : note->mEntries) {
            if (entry->mCategory.EqualsNoCase(category))
                return true;
        }
    }
    return false;
}

void NoteCollection::Store(int32_t id, Note* note) {
    // Indexing makes an empty slot for a new id, and deleting its null pointer does nothing. If
    // the data holds two notes with id 3, the later one replaces and deletes the earlier.
    Ptr<Note>& slot = mNotes[id];
    // Storing a note over itself must not delete it.
    if (slot.Get() != note)
        delete slot.Get();
    slot = note;
}

int32_t NoteCollection::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* userData) {
    auto* const collection = static_cast<NoteCollection*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    // The member pass handles the counter. Reading notes below draws no ids from the generator, so
    // the counter needs no saving and restoring as in Note::Serialize.
    bool allDone = MetaOperation_Serialize(object, description, member, stream) == eMetaOp_Succeed;
    MetaClassDescription* const noteType = ::GetMetaClassDescription<Note>();
    int32_t count = collection->GetNumNotes();
    if (!SerializeCount(stream, count, "notes"))
        return eMetaOp_Fail;
    // Not named after the map, "mNotes": a structured stream merges a part
    // into an enclosing member of its name, and an exchange keeps its
    // collection as "mNotes".
    const DlgStreamParts list(stream, "Notes");
    if (stream->IsWriting()) {
        for (auto& [id, note] : collection->mNotes)
            allDone &= SerializeDlgPart(note.Get(), noteType, stream) == eMetaOp_Succeed;
        return allDone && !stream->HasError() ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    for (int32_t i = 0; i < count && !stream->HasError(); ++i) {
        Note* const note = new (std::nothrow) Note();
        // Notes stored before this point stay in the collection.
        if (!note)
            return kDlgOutOfMemory;
        allDone &= SerializeDlgPart(note, noteType, stream) == eMetaOp_Succeed;
        // A note cut short by the end of the data is not kept.
        if (stream->HasError()) {
            delete note;
            break;
        }
        // The key is known only now, since a note's id comes with its own data. A note that failed
        // without a stream error is still kept, and the result then reports the failure.
        collection->Store(note->miUniqueID, note);
    }
    return allDone && !stream->HasError() ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Tool settings ------------------------------------------------------------------

void BuildToolNoteProperties(PropertySet& set) {
    // AddEntry looks up the same key, but in the engine preferences and not in this set.
    set.SetKeyValue(Symbol(kUserNameKey), String());
    set.SetKeyValue(Symbol("Note Current Category"), String());
    set.SetKeyValue(Symbol("Note Filter By Category"), false);
    // The rectangle is given by its edges, not by a size: 600 - 100 makes it 500 wide and 450 -
    // 100 makes it 350 high.
    Rect position;
    position.left = 100;
    position.top = 100;
    position.right = 600;
    position.bottom = 450;
    set.SetKeyValue(Symbol("Note Editor Position"), position);
}

void LoadToolNoteProperties(ResourceConcreteLocation& location, Handle<PropertySet>& out) {
    static const String kFileName("tool_note.prop");
    PropertySet defaults;
    BuildToolNoteProperties(defaults);
    LoadToolPropertySet(location, kFileName, defaults, out);
}

// ---- Descriptions -------------------------------------------------------------------

const MetaObjectOperations* MetaClassBuilder<Note>::GetObjectOperations() {
    // The table is built on the two virtual functions by which an object reached through a base
    // names its own class and its whole self.
    return &MetaDetail::ConcreteCastOps<Note, &Note::GetMetaClassDescription, &Note::GetConcreteObject>::kTable;
}

const MetaObjectOperations* MetaClassBuilder<Note::Entry>::GetObjectOperations() {
    // Entry has two bases, so the address of a base part may differ from that of the entry;
    // GetConcreteObject gives back the whole.
    return &MetaDetail::ConcreteCastOps<Note::Entry, &Note::Entry::GetMetaClassDescription,
                                        &Note::Entry::GetConcreteObject>::kTable;
}

const MetaObjectOperations* MetaClassBuilder<NoteCollection>::GetObjectOperations() {
    return &MetaDetail::ConcreteCastOps<NoteCollection, &NoteCollection::GetMetaClassDescription,
                                        &NoteCollection::GetConcreteObject>::kTable;
}

// The classes are polymorphic; their members still sit at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Note>::Build(MetaClassDescription& description) {
    // Static storage keeps the member and operation records alive after Build returns, while the
    // layout table serves only during the call.
    static MetaMemberDescription members[4];
    static MetaOperationDescription serialize{};
    // Bases have no member name for offsetof, hence BaseOffset. mEntries is described but flagged
    // as not serialised, because Note::Serialize passes the entries itself and they would
    // otherwise go through the stream twice.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Generator", BaseOffset<Note, UID::Generator>(), MemberFlag_BaseClass,
         GetMetaClassDescription<UID::Generator>()},
        {"Baseclass_UID::Owner", BaseOffset<Note, UID::Owner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<UID::Owner>()},
        {"mEntries", uint32_t(offsetof(Note, mEntries)), MemberFlag_NotSerialized,
         GetMetaClassDescription<DCArray<Ptr<Note::Entry>>>()},
        {"mName", uint32_t(offsetof(Note, mName)), 0, GetMetaClassDescription<String>()},
    };
    // A new member needs both a row in the layout and a larger array; this stops the build when
    // only one of them changes.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = Note::kExtension;
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Note::Serialize);
}

void MetaClassBuilder<Note::Entry>::Build(MetaClassDescription& description) {
    using E = Note::Entry;
    static MetaMemberDescription members[6];
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Owner", BaseOffset<E, UID::Owner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<UID::Owner>()},
        {"Baseclass_DlgObjIDOwner", BaseOffset<E, DlgObjIDOwner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"mAuthor", uint32_t(offsetof(E, mAuthor)), 0, GetMetaClassDescription<String>()},
        {"mStamp", uint32_t(offsetof(E, mStamp)), 0, GetMetaClassDescription<DateStamp>()},
        {"mCategory", uint32_t(offsetof(E, mCategory)), 0, GetMetaClassDescription<String>()},
        {"mText", uint32_t(offsetof(E, mText)), 0, GetMetaClassDescription<String>()},
    };
    static_assert(std::size(layout) == std::size(members));
    // No stream operation is installed for entries, so they go through the member-wise default.
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<NoteCollection>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    static MetaOperationDescription serialize{};
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Generator", BaseOffset<NoteCollection, UID::Generator>(), MemberFlag_BaseClass,
         GetMetaClassDescription<UID::Generator>()},
        {"mNotes", uint32_t(offsetof(NoteCollection, mNotes)), MemberFlag_NotSerialized,
         GetMetaClassDescription<NoteCollection::NoteMap>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // The installed operation passes the notes that the member pass leaves out because of the flag
    // on mNotes.
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &NoteCollection::Serialize);
}
#pragma GCC diagnostic pop
