// Notes: the collection and note streams against bytes laid out here by
// hand (a blocked member is a size that counts itself, then its bytes;
// int32 and Symbol members are bare), the ids a read keeps, refused counts,
// and the collection's own bookkeeping.

#include "../fuzz/NoteFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"
#include "../support/HandleRegistryFixture.h"
#include "../support/MetaExpect.h"

#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

// Tests notes, their entries and the collection that owns them. Plain structs describe the wanted
// contents, and a builder turns them into stored bytes, from collection to note to entry, all
// appended to one body while the symbols are gathered beside it. Read tests feed such a file to
// the stream and inspect the objects; write tests compare the first section of a saved object with
// it. The remaining tests cover descriptions, id counting, deep copies and the defaults of a new
// entry, without hand-made bytes.
struct StoredEntry {
    int32_t id;
    std::string identifier;
    std::string author;
    uint8_t day;   // the stamp's day of month; the other fields are fixed
    std::string category;
    std::string text;
};

struct StoredNote {
    int32_t counter;
    int32_t id;
    std::string name;
    std::vector<StoredEntry> entries;
    // Because -1 stands for the real count, a damaged count of -1 cannot be expressed; the damaged
    // cases use other negative values.
    int32_t storedCount = -1;   // the entry count written, when not the real one
};

// A file's first section and its Symbols.
class NoteBytes {
public:
    ByteWriter body;

    NoteBytes& Entry(const StoredEntry& e) {
        // The owner base is a blocked member, and the id inside it is a bare int32, hence a single
        // block.
        body.Append(Blocked(ByteWriter().I32(e.id).bytes));
        ByteWriter identifier;
        symbols.Write(identifier, e.identifier);
        // Two blocks nest here: the outer one is the identifier owner base, the inner one its
        // identifier member, whose Symbol is bare.
        body.Append(Blocked(Blocked(identifier.bytes)));
        body.Block(ByteWriter().Str(e.author).bytes);
        // sec, min, hour, mday, mon, year, wday, yday (16 bits), isdst
        body.Block(ByteWriter().U8(5).U8(4).U8(3).U8(e.day).U8(6).U8(126).U8(2).U16(300).U8(0).bytes);
        body.Block(ByteWriter().Str(e.category).bytes);
        body.Block(ByteWriter().Str(e.text).bytes);
        return *this;
    }
    NoteBytes& Note(const StoredNote& n) {
        // The generator base comes first, then the owner base, each a block around one bare
        // integer. The entries follow the name although the description lists them before it,
        // because they are not serialized as a member.
        body.Block(ByteWriter().I32(n.counter).bytes);
        body.Block(ByteWriter().I32(n.id).bytes);
        body.Block(ByteWriter().Str(n.name).bytes);
        // The count has no block around it, and neither does the list of entries after it.
        body.I32(n.storedCount != -1 ? n.storedCount : int32_t(n.entries.size()));
        for (const StoredEntry& e : n.entries)
            Entry(e);
        return *this;
    }
    NoteBytes& Collection(int32_t counter, const std::vector<StoredNote>& notes, int32_t storedCount = -1) {
        body.Block(ByteWriter().I32(counter).bytes);
        // No key is stored beside a note: the id inside the note is what it is filed under.
        body.I32(storedCount == -1 ? int32_t(notes.size()) : storedCount);
        for (const StoredNote& n : notes)
            Note(n);
        return *this;
    }
    Bytes File() const { return symbols.File(body.bytes); }

private:
    // One table serves the whole file, so it has to live as long as the builder and collect the
    // symbols of each entry before File is called.
    StoredSymbols symbols;
};

// The fields repeat the constants in the entry's stamp block, so a stamp that was read can be
// compared whole. The two places must change together.
DateStamp StampOfDay(uint8_t day) {
    DateStamp stamp;
    stamp.mSec = 5;
    stamp.mMin = 4;
    stamp.mHour = 3;
    stamp.mMday = day;
    stamp.mMon = 6;
    stamp.mYear = 126;
    stamp.mWday = 2;
    stamp.mYday = 300;
    return stamp;
}

// The ids are the map's keys and come out ascending, whatever order the notes were stored or added
// in.
std::vector<int32_t> IdsOf(const NoteCollection& collection) {
    std::vector<int32_t> ids;
    for (const auto& [id, note] : collection.GetNotes())
        ids.push_back(id);
    return ids;
}

class NoteStream : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        GetMetaClassDescription<NoteCollection>();
    }
};

// The ids 7 and 3 match neither the position of the entries nor ascending order, so a read that
// renumbers or sorts them is noticed.
const StoredEntry kHarbourEntry{7, "entry-a", "Ada", 11, "Dialog", "Too long a pause."};
const StoredEntry kDockEntry{3, "entry-b", "Ben", 12, "Music", "Swell here."};

TEST_F(NoteStream, WritesTheCounterTheCountAndTheNotesInIdOrder) {
    NoteCollection collection;
    for (const char* name : {"first", "second", "third"}) {
        Note* note = nullptr;
        collection.AddNote(&note);
        ASSERT_NE(note, nullptr);
        note->mName = name;
    }
    // Two entries in the second note; the first note removed and added
    // again, so ids 2, 3, 4 stand in the map.
    Note* const second = collection.GetNote(2);
    // AddEntry numbers the entries itself, 1 and 2 here, so the ids in the two constants are not
    // used.
    for (const StoredEntry& e : {kHarbourEntry, kDockEntry}) {
        Note::Entry* const entry = second->AddEntry();
        ASSERT_NE(entry, nullptr);
        entry->mDlgObjID = DlgObjID(Symbol(e.identifier.c_str()));
        entry->mAuthor = e.author.c_str();
        entry->mStamp = StampOfDay(e.day);
        entry->mCategory = e.category.c_str();
        entry->mText = e.text.c_str();
    }
    ASSERT_TRUE(collection.RemoveNote(1));
    Note* fourth = nullptr;
    // Removing note 1 does not give its id back: three were handed out, so the next is 4.
    ASSERT_EQ(collection.AddNote(&fourth), 4);
    fourth->mName = "fourth";

    // The expected entries are copies carrying the ids that AddEntry gave.
    StoredEntry firstEntry = kHarbourEntry;
    firstEntry.id = 1;
    StoredEntry secondEntry = kDockEntry;
    secondEntry.id = 2;
    NoteBytes expected;
    // The counters hold the next free id: 5 for the collection after four notes, 3 for the note
    // with two entries, and 1 for the notes without any.
    expected.Collection(5, {{3, 2, "second", {firstEntry, secondEntry}}, {1, 3, "third", {}}, {1, 4, "fourth", {}}});
    EXPECT_EQ(FirstSection(WriteObject(collection)), FirstSection(expected.File())) << console.Text();
}

TEST_F(NoteStream, ReadingKeepsTheStoredIdsAndCounters) {
    NoteBytes file;
    // The notes are stored with id 5 before id 2, and the counter 9 lies beyond both, so none of
    // the three values can come from counting while reading.
    file.Collection(9, {{4, 5, "harbour", {kHarbourEntry, kDockEntry}}, {1, 2, "docks", {}}});
    NoteCollection collection;
    collection.AddNote();   // displaced by nothing: a read adds to what is there
    ASSERT_EQ(ReadObject(file.File(), collection), eMetaOp_Succeed) << console.Text();
    // Id 1 is the note added before the read; 2 and 5 come from the file.
    EXPECT_EQ(IdsOf(collection), (std::vector<int32_t>{1, 2, 5}));
    // The stored counter replaces the one the collection had, which stood at 2 after its single
    // note.
    EXPECT_EQ(collection.miNextUniqueID, 9);
    const Note* const harbour = collection.GetNote(5);
    ASSERT_NE(harbour, nullptr);
    EXPECT_EQ(harbour->miUniqueID, 5);
    EXPECT_EQ(harbour->mName, String("harbour"));
    // The entries' stored ids, not the placeholders 5 and 6 handed out
    // while reading; the counter back at its stored 4.
    EXPECT_EQ(harbour->miNextUniqueID, 4);
    ASSERT_EQ(harbour->GetNumEntries(), 2);
    // Entries keep their stored order, so id 7 precedes id 3.
    const Note::Entry& first = *harbour->mEntries[0];
    EXPECT_EQ(first.miUniqueID, 7);
    EXPECT_EQ(harbour->mEntries[1]->miUniqueID, 3);
    EXPECT_EQ(first.mDlgObjID, DlgObjID(Symbol("entry-a")));
    EXPECT_EQ(first.mAuthor, String("Ada"));
    EXPECT_EQ(first.mStamp, StampOfDay(11));
    EXPECT_EQ(first.mCategory, String("Dialog"));
    EXPECT_EQ(first.mText, String("Too long a pause."));
    // Case is ignored but the whole name has to match: "dialog" finds the entry's "Dialog", while
    // the longer "dialogue" does not.
    EXPECT_TRUE(collection.HasCategory(String("dialog")));
    EXPECT_FALSE(collection.HasCategory(String("dialogue")));
}

// A note is a resource of its own, read through the same stream.
TEST_F(NoteStream, ANoteReadsAloneAndWritesTheSameBytes) {
    NoteBytes file;
    // A note on its own has the same layout as within a collection, without the collection's
    // counter and count in front.
    file.Note({4, 5, "harbour", {kHarbourEntry, kDockEntry}});
    Note note;
    ASSERT_EQ(ReadObject(file.File(), note, "harbour.note"), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(std::string(GetMetaClassDescription<Note>()->mpExt), "note");
    EXPECT_EQ(note.GetNumEntries(), 2);
    // Equal bytes also mean that the counter 4 and the entry ids 7 and 3 survived the read, since
    // a renumbered entry would be written differently.
    EXPECT_EQ(FirstSection(WriteObject(note)), FirstSection(file.File()));
}

// The second note stored under an id takes its place; the first is freed
// (the sanitizer's leak check sees to that).
TEST_F(NoteStream, ANoteReadUnderATakenIdReplacesTheOne) {
    NoteBytes file;
    // Both notes have id 4. They differ in name and in entries, and the one stored last is
    // expected to stay.
    file.Collection(5, {{1, 4, "old", {kHarbourEntry}}, {1, 4, "new", {}}});
    NoteCollection collection;
    ASSERT_EQ(ReadObject(file.File(), collection), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(collection.GetNumNotes(), 1);
    EXPECT_EQ(collection.GetNote(4)->mName, String("new"));
}

// Counts that are negative or larger than the bytes left are refused before
// anything is made for them.
TEST_F(NoteStream, DamagedCountsAreRefused) {
    struct Case {
        const char* name;
        int32_t noteCount;
        int32_t entryCount;
        const char* refusal;
    };
    // A count of -1 leaves the real one in place, so each case damages a single count. The
    // messages print it in decimal: 0x10000000 is 268435456.
    const Case cases[] = {
        {"negative note count", -2, -1, "-2 notes do not fit the data"},
        {"note count past the data", 0x10000000, -1, "268435456 notes do not fit the data"},
        {"negative entry count", -1, -7, "-7 note entries do not fit the data"},
        {"entry count past the data", -1, 0x7FFFFFFF, "2147483647 note entries do not fit the data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The console is emptied for each case so that the refusal of an earlier one cannot
        // satisfy the search.
        console.Clear();
        StoredNote note{1, 3, "damaged", {kHarbourEntry}};
        note.storedCount = c.entryCount;
        NoteBytes file;
        file.Collection(4, {note}, c.noteCount);
        NoteCollection collection;
        EXPECT_EQ(ReadObject(file.File(), collection), eMetaOp_Fail);
        EXPECT_NE(console.Text().find(c.refusal), std::string::npos) << console.Text();
        // In the entry cases the collection's own count is valid and the failure comes inside its
        // note, yet that note must not remain in the collection.
        EXPECT_EQ(collection.GetNumNotes(), 0);
    }
}

TEST_F(NoteStream, RoundTripsInEveryStoredForm) {
    NoteCollection written;
    Note* note = nullptr;
    written.AddNote(&note);
    note->mName = "harbour";
    for (const char* text : {"first", "second"}) {
        Note::Entry* const entry = note->AddEntry();
        ASSERT_NE(entry, nullptr);
        entry->mText = text;
        entry->mCategory = "Dialog";
    }
    written.AddNote();
    written.AddNote();
    // Removing the middle note leaves ids 1 and 3 with the counter at 4. A read that numbered the
    // notes afresh would give 1 and 2 instead.
    written.RemoveNote(2);
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        NoteCollection read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(IdsOf(read), (std::vector<int32_t>{1, 3}));
        EXPECT_EQ(read.miNextUniqueID, 4);
        const Note* const copy = read.GetNote(1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mName, String("harbour"));
        // Two entries were added, so the note's next id is 3.
        EXPECT_EQ(copy->miNextUniqueID, 3);
        ASSERT_EQ(copy->GetNumEntries(), 2);
        EXPECT_EQ(copy->mEntries[1]->miUniqueID, 2);
        EXPECT_EQ(copy->mEntries[1]->mText, String("second"));
        // The stamp was taken from the clock when the entry was added, so the source object, still
        // alive, is the only reference for it.
        EXPECT_EQ(copy->mEntries[1]->mStamp, note->mEntries[1]->mStamp);
    }
}

// The fuzzer's seeds and saved inputs (notes/make_notes.py), replayed
// through its own code.
TEST_F(NoteStream, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const Bytes& seed : NoteFuzz::MakeSeeds())
        EXPECT_TRUE(NoteFuzz::ReadNoteInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "note");
    // Without this check an empty or misplaced input folder would let the loop below pass without
    // testing anything.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(NoteFuzz::ReadNoteInput(input.bytes.data(), input.bytes.size())) << input.name;
}

// Member names, flags and types are the stored layout; the containers'
// names enter the version record even though the notes write them.
TEST(NoteDescriptions, MembersInStreamOrder) {
    MetaClassDescription* const entries = GetMetaClassDescription<DCArray<Ptr<Note::Entry>>>();
    MetaClassDescription* const notes = GetMetaClassDescription<NoteCollection::NoteMap>();
    EXPECT_STREQ(entries->mpTypeInfoName, "class DCArray<class Ptr<class Note::Entry> >");
    EXPECT_STREQ(notes->mpTypeInfoName, "class Map<int,class Ptr<class Note>,struct std::less<int> >");
    // The hash is that of the shortened name, without the "class", "struct" and "std::" parts and
    // without spaces, unlike the type name checked above.
    EXPECT_EQ(notes->mHash, Symbol("Map<int,Ptr<Note>,less<int>>"));
    // The order and flags matter as much as the names: the notes are flagged as not serialized,
    // and the collection's stream puts their count and contents after the generator base.
    MetaExpect::ExpectMembers(GetMetaClassDescription<NoteCollection>(),
                              {{"Baseclass_UID::Generator", MemberFlag_BaseClass,
                                GetMetaClassDescription<UID::Generator>()},
                               {"mNotes", MemberFlag_NotSerialized, notes}});
    MetaExpect::ExpectMembers(
        GetMetaClassDescription<Note>(),
        {{"Baseclass_UID::Generator", MemberFlag_BaseClass, GetMetaClassDescription<UID::Generator>()},
         {"Baseclass_UID::Owner", MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
         {"mEntries", MemberFlag_NotSerialized, entries},
         {"mName", 0, GetMetaClassDescription<String>()}});
    MetaExpect::ExpectMembers(
        GetMetaClassDescription<Note::Entry>(),
        {{"Baseclass_UID::Owner", MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
         {"Baseclass_DlgObjIDOwner", MemberFlag_BaseClass, GetMetaClassDescription<DlgObjIDOwner>()},
         {"mAuthor", 0, GetMetaClassDescription<String>()},
         {"mStamp", 0, GetMetaClassDescription<DateStamp>()},
         {"mCategory", 0, GetMetaClassDescription<String>()},
         {"mText", 0, GetMetaClassDescription<String>()}});
    EXPECT_STREQ(GetMetaClassDescription<Note>()->mpExt, "note");
    // A null extension marks the entry as a type that is no resource of its own, unlike the note.
    EXPECT_EQ(GetMetaClassDescription<Note::Entry>()->mpExt, nullptr);

    // Held through any base, a note or an entry answers as itself.
    Note note;
    Note::Entry* const entry = note.AddEntry();
    ASSERT_NE(entry, nullptr);
    // A base other than the first may lie at an offset within the object, so the call must lead
    // back to the start of the whole note, not to the base part.
    EXPECT_EQ(static_cast<UID::Owner&>(note).GetConcreteObject(), &note);
    EXPECT_EQ(static_cast<UID::Owner&>(note).GetMetaClassDescription(), GetMetaClassDescription<Note>());
    EXPECT_EQ(static_cast<DlgObjIDOwner*>(entry)->GetConcreteObject(), entry);
    EXPECT_EQ(static_cast<DlgObjIDOwner*>(entry)->GetMetaClassDescription(),
              GetMetaClassDescription<Note::Entry>());
}

TEST(NoteCollection, IdsCountFromOneAgainAfterClear) {
    NoteCollection collection;
    EXPECT_EQ(collection.AddNote(), 1);
    EXPECT_EQ(collection.AddNote(), 2);
    // Removing an unknown id reports false and leaves both notes in place.
    EXPECT_FALSE(collection.RemoveNote(7));
    EXPECT_EQ(collection.GetNumNotes(), 2);
    EXPECT_EQ(collection.GetNote(7), nullptr);
    collection.Clear();
    EXPECT_EQ(collection.GetNumNotes(), 0);
    // Clear restarts the numbering, unlike the clearing of a note's entries, which lets the count
    // go on.
    EXPECT_EQ(collection.AddNote(), 1);
    Set<int32_t> ids;
    ids.insert(9);
    // With false the ids join what the set holds, giving 9 and 1; with true the set is emptied
    // first, leaving just 1.
    collection.GetNoteIDs(ids, false);
    EXPECT_EQ(ids.size(), 2u);
    collection.GetNoteIDs(ids, true);
    EXPECT_EQ(ids.size(), 1u);
}

// A copy owns notes and entries of its own: the source's end leaves it whole.
TEST(NoteCollection, ACopyIsDeep) {
    auto source = std::make_unique<NoteCollection>();
    Note* note = nullptr;
    source->AddNote(&note);
    source->AddNote();
    note->mName = "kept";
    Note::Entry* const entry = note->AddEntry();
    ASSERT_NE(entry, nullptr);
    entry->mText = "copied";
    entry->mDlgObjID = DlgObjID(Symbol("entry-a"));
    // With note 2 gone, the counter 3 cannot be worked out from the remaining note, so the copy
    // has to carry it over.
    source->RemoveNote(2);

    const NoteCollection copy(*source);
    // The source dies before the copy is examined, so a note or entry shared between them would be
    // freed memory in the checks below.
    source.reset();
    ASSERT_EQ(copy.GetNumNotes(), 1);
    EXPECT_EQ(copy.miNextUniqueID, 3);
    const Note* const copied = copy.GetNote(1);
    ASSERT_NE(copied, nullptr);
    // The old pointer is compared as an address only and must not be followed. The copy was made
    // while the source lived, so its note cannot have reused that address.
    EXPECT_NE(copied, note);
    EXPECT_EQ(copied->mName, String("kept"));
    EXPECT_EQ(copied->miUniqueID, 1);
    EXPECT_EQ(copied->miNextUniqueID, 2);
    ASSERT_EQ(copied->GetNumEntries(), 1);
    EXPECT_EQ(copied->mEntries[0]->mText, String("copied"));
    EXPECT_EQ(copied->mEntries[0]->mDlgObjID, DlgObjID(Symbol("entry-a")));
    EXPECT_EQ(copied->mEntries[0]->miUniqueID, 1);
}

// A new entry: the next id, the empty identifier, and a time stamp of now.
TEST(NoteCollection, AnAddedEntryIsNumberedAndStamped) {
    Note note;
    Note::Entry* const first = note.AddEntry();
    Note::Entry* const second = note.AddEntry();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->miUniqueID, 1);
    EXPECT_EQ(second->miUniqueID, 2);
    EXPECT_EQ(first->mDlgObjID, DlgObjID::Empty());
    // The stamp comes from the clock, so only lower bounds can be tested.
    EXPECT_GE(first->mStamp.mYear, 126) << "a year of this century";
    EXPECT_GE(first->mStamp.mMday, 1);
    note.ClearEntries();
    EXPECT_EQ(note.GetNumEntries(), 0);
    // Clearing the entries keeps the counter, so an id once given is not reused within the note:
    // after 1 and 2 comes 3.
    EXPECT_EQ(note.AddEntry()->miUniqueID, 3);
}

// The author comes from the preferences' "Note User Name"; without it the
// entry has none.
TEST_F(HandleRegistryFixture, AnAddedEntryTakesItsAuthorFromThePreferences) {
    Note note;
    EXPECT_TRUE(note.AddEntry()->mAuthor.empty()) << "no preferences";
    // The cache is made before the preferences and, being a local, ends after they are released on
    // the last line. Keep that order when adding steps.
    const std::unique_ptr<ObjectCacheManager> cache(new ObjectCacheManager());
    CreatePreferences();
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(note.AddEntry()->mAuthor.empty()) << "no such key";
    preferences->SetKeyValue(Symbol("Note User Name"), String("Ada"));
    // The same note now gives a named author, so the preference is looked up at each addition and
    // not remembered from the first one.
    EXPECT_EQ(note.AddEntry()->mAuthor, String("Ada"));
    ReleasePreferences();
}

} // namespace
