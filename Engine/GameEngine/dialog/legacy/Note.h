#pragma once

// Authoring notes kept with dialog content. A NoteCollection owns its notes
// by id; a Note owns its entries, in order. Both number what they hold with
// their own UID::Generator, and reading restores the stored numbers and
// counters. The Ptr members only point: the owner deletes. Main thread.
//
// A Note is also a resource of its own ("note"). The editing tool's settings
// live in "tool_note.prop".

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/resources/DateStamp.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;
template <class T>
class Handle;

class Note : public UID::Generator, public UID::Owner {
public:
    static constexpr const char* kExtension = "note";

    // One remark: who wrote it, when, in which category. It lives on the
    // engine heap, so making one may give null.
    class Entry : public UID::Owner, public DlgObjIDOwner {
    public:
        Entry() = default;
        // The id, the identifier and the four fields.
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;
        ~Entry() override;

        MetaClassDescription* GetMetaClassDescription() const override;
        void* GetConcreteObject() override { return this; }

        friend void PtrModifyRefCount(Entry* entry, int32_t delta) { IgnoreRefCountChange(entry, delta); }

        String mAuthor;
        DateStamp mStamp;
        String mCategory;
        String mText;
    };

    Note() = default;
    Note(const Note& other) : UID::Generator(), UID::Owner() { Assign(other); }
    Note& operator=(const Note& other) {
        Assign(other);
        return *this;
    }
    ~Note() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    friend void PtrModifyRefCount(Note* note, int32_t delta) { IgnoreRefCountChange(note, delta); }

    // Replaces the entries by copies of the source's (ids kept), then takes
    // its name, its own id and its counter. False when memory ran out; the
    // entries copied so far stay.
    bool Assign(const Note& source);
    // Deletes the entries, first to last.
    void ClearEntries();
    // A new entry stamped now, with the next id, the empty identifier and
    // the author of the preference "Note User Name"; null when memory ran
    // out.
    Entry* AddEntry();
    int32_t GetNumEntries() const { return mEntries.GetSize(); }

    // Operation 74: the members, then the entry count and the entries.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    DCArray<Ptr<Entry>> mEntries;
    String mName;
};

class NoteCollection : public UID::Generator {
public:
    using NoteMap = Map<int32_t, Ptr<Note>>;

    NoteCollection() = default;
    NoteCollection(const NoteCollection& other) : UID::Generator() { Assign(other); }
    NoteCollection& operator=(const NoteCollection& other) {
        Assign(other);
        return *this;
    }
    ~NoteCollection() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // A new empty note under the next id no note holds, handed out through
    // `out`; -1 (and null) when memory ran out.
    int32_t AddNote(Note** out = nullptr);
    Note* GetNote(int32_t id) const;
    bool RemoveNote(int32_t id);
    // Deletes every note; the next id is 1 again.
    void Clear();
    int32_t GetNumNotes() const { return int32_t(mNotes.size()); }
    // Deep copy of the source's notes under their ids, and its counter.
    void Assign(const NoteCollection& source);
    void GetNoteIDs(Set<int32_t>& ids, bool bClearFirst) const;
    // Whether any entry's category is `category`, ignoring ASCII case.
    bool HasCategory(const String& category) const;
    // In ascending id order.
    const NoteMap& GetNotes() const { return mNotes; }

    // Operation 74: the members, then the note count and the notes.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

private:
    // Stores the note under id, deleting a note it displaces.
    void Store(int32_t id, Note* note);

    NoteMap mNotes;

    friend struct MetaClassBuilder<NoteCollection>;
};

ENGINE_CLASS_TYPE_NAME(Note);
ENGINE_TYPE_NAME(Note::Entry, "class Note::Entry");
ENGINE_CLASS_TYPE_NAME(NoteCollection);

// Extension "note"; members: the generator and owner bases, mEntries (not
// serialised), mName; operation 74.
template <>
struct MetaClassBuilder<Note> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// Members: the owner and identifier bases, mAuthor, mStamp, mCategory, mText.
template <>
struct MetaClassBuilder<Note::Entry> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// Members: the generator base, mNotes (not serialised); operation 74.
template <>
struct MetaClassBuilder<NoteCollection> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// The editing tool's settings: "Note User Name", "Note Current Category",
// "Note Filter By Category" and "Note Editor Position", with their defaults.
void BuildToolNoteProperties(PropertySet& set);
// "tool_note.prop" of the location, made from the defaults when missing and
// given the keys it lacks otherwise; `out` names it.
void LoadToolNoteProperties(ResourceConcreteLocation& location, Handle<PropertySet>& out);

extern template class DCArray<Ptr<Note::Entry>>;
extern template struct DCArrayMeta<Ptr<Note::Entry>>;
ENGINE_MAP_CLASSES(extern, int32_t, Ptr<Note>, std::less<int32_t>)
extern template struct MapMeta<int32_t, Ptr<Note>, std::less<int32_t>>;
