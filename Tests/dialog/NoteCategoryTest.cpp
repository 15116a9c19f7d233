// Note categories as described records: their object operations, their
// members and the category map through both meta streams.

#include "../metastream/MetaStreamFixture.h"
#include "../support/MetaExpect.h"

#include "GameEngine/core/EngineErrorState.h"
#include "GameEngine/dialog/NoteCategory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace MetaStreamTest;

// Checks the note category type from three sides: its meta description and object operations, the
// streaming of a map of categories, and the registry that adds and finds them by name or id. The
// registry and the engine error state are shared by the whole process, so the registry tests clear
// them before relying on their contents and leave the registry empty at the end. Identifiers are
// compared with one another there, since clearing does not restart their count.
MetaClassDescription* Description() { return GetMetaClassDescription<NoteCategory>(); }

TEST(NoteCategoryDescription, BaseNameAndColourInOrderWithoutOperations) {
    MetaClassDescription* const description = Description();
    EXPECT_STREQ(description->mpTypeInfoName, "class NoteCategory");
    // A null list means that the class registers no meta operation of its own.
    EXPECT_EQ(description->mMetaOperationsList, nullptr);
    MetaExpect::ExpectMembers(description,
                              {{"Baseclass_UID::Owner", MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
                               {"mName", 0, GetMetaClassDescription<String>()},
                               {"mColor", 0, GetMetaClassDescription<Color>()}});

    // The base member reaches the identifier the owner's own description names.
    NoteCategory category;
    // The cast goes through the member list's base entry and must give the same address as the
    // compiler's own conversion.
    EXPECT_EQ(description->CastToBase(&category, GetMetaClassDescription<UID::Owner>()),
              static_cast<UID::Owner*>(&category));
}

TEST(NoteCategoryOperations, NewAndConstructGiveNoIdentifierAndOpaqueBlack) {
    MetaClassDescription* const description = Description();
    void* const made = description->New();
    ASSERT_NE(made, nullptr);
    alignas(NoteCategory) unsigned char block[sizeof(NoteCategory)];
    // The storage is filled with a non-zero pattern so that a member the constructor forgets to
    // set shows up as garbage instead of passing as zero.
    std::memset(block, 0xAB, sizeof(block));
    ASSERT_EQ(description->Construct(block), block);
    for (void* object : {made, static_cast<void*>(block)}) {
        const auto* category = static_cast<const NoteCategory*>(object);
        EXPECT_EQ(category->miUniqueID, UID::InvalidID);
        EXPECT_TRUE(category->mName.empty());
        EXPECT_EQ(category->mColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
        // The object answers its own description through the owner's table.
        EXPECT_EQ(static_cast<const UID::Owner*>(category)->GetMetaClassDescription(), description);
    }
    // The two objects end differently: the block lies on the stack and only has its destructor
    // run, while the one from New also has its memory freed.
    description->Destroy(block);
    description->Delete(made);
    description->Delete(nullptr);
    EXPECT_EQ(description->Construct(nullptr), nullptr);
}

TEST(NoteCategoryOperations, ACopyKeepsTheIdentifierNameAndColour) {
    NoteCategory source;
    source.miUniqueID = 42;
    source.mName = "Continuity";
    source.mColor = Color(0.25f, 0.5f, 0.75f, 0.5f);
    alignas(NoteCategory) unsigned char block[sizeof(NoteCategory)];
    // The block is uninitialised here, so the operation has to construct the members, not assign
    // to them.
    Description()->CopyConstruct(block, &source);
    auto* const copy = reinterpret_cast<NoteCategory*>(block);
    EXPECT_EQ(copy->miUniqueID, 42);
    EXPECT_EQ(copy->mName, source.mName);
    EXPECT_EQ(copy->mColor, source.mColor);
    Description()->Destroy(block);
}

class NoteCategoryStream : public MetaStreamFixture {};

TEST_F(NoteCategoryStream, CategoryMapReadsBackThroughBothStreams) {
    using CategoryMap = Map<String, NoteCategory>;
    EXPECT_STREQ(GetMetaClassDescription<CategoryMap>()->mpTypeInfoName,
                 "class Map<class String,class NoteCategory,struct std::less<class String> >");

    // The colour parts are fractions such as 0.25 and 0.5, which a float holds exactly, so
    // equality can be tested after a trip through text. The last row has an empty key and the
    // values of a default category, which must still come back as an entry.
    const struct {
        const char* name;
        int32_t id;
        Color color;
    } rows[] = {
        {"Bug", 1, Color(1.0f, 0.0f, 0.0f, 1.0f)},
        {"Audio", 7, Color(0.0f, 0.5f, 1.0f, 0.25f)},
        {"", UID::InvalidID, Color(0.0f, 0.0f, 0.0f, 1.0f)},
    };
    CategoryMap written;
    for (const auto& row : rows) {
        NoteCategory& category = written[row.name];
        category.miUniqueID = row.id;
        category.mName = row.name;
        category.mColor = row.color;
    }

    const std::string text = WriteJSON(written);
    // The identifier belongs to the owner base, so finding its name in the text shows that base
    // members are written too.
    EXPECT_NE(text.find(Member("miUniqueID")), std::string::npos) << text;

    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        CategoryMap read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        // The size is checked before the lookups: a lost or an extra entry would otherwise go
        // unseen or be blamed on a single row.
        ASSERT_EQ(read.size(), std::size(rows));
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const auto it = read.find(row.name);
            ASSERT_NE(it, read.end());
            EXPECT_EQ(it->second.miUniqueID, row.id);
            EXPECT_EQ(it->second.mName, String(row.name));
            EXPECT_EQ(it->second.mColor, row.color);
        }
    }
}

TEST(NoteCategoryRegistry, IdentifiersKeepCountingAfterAClear) {
    NoteCategoryRegistry::Clear();
    ASSERT_EQ(NoteCategoryRegistry::Add("First", Color()), NoteCategoryRegistry::AddResult::eAdded);
    // The lookup ignores case: the category was added as "First".
    const NoteCategory* const first = NoteCategory::FindByName("FIRST");
    ASSERT_NE(first, nullptr);
    // The value is remembered, not assumed to be 1, because tests run earlier in the same process
    // may have used up identifiers.
    const int32_t firstID = first->miUniqueID;
    EXPECT_GT(firstID, 0);
    EXPECT_EQ(NoteCategory::FindByID(firstID), first);

    NoteCategoryRegistry::Clear();
    EXPECT_EQ(NoteCategory::FindByID(firstID), nullptr);
    ASSERT_EQ(NoteCategoryRegistry::Add("First", Color()), NoteCategoryRegistry::AddResult::eAdded);
    // Clearing empties the registry but not its counter: if the first category got 5, the same
    // name added again gets 6. An identifier kept from before the clear therefore cannot find a
    // newer category.
    EXPECT_EQ(NoteCategory::FindByName("first")->miUniqueID, firstID + 1);
    NoteCategoryRegistry::Clear();
}

// A taken name, in any case, is an engine error; a full registry is not.
TEST(NoteCategoryRegistry, ATakenNameSetsTheEngineError) {
    NoteCategoryRegistry::Clear();
    // The error state outlives a test, so it is reset before the codes below are compared.
    ClearEngineErrorState();
    ASSERT_EQ(NoteCategoryRegistry::Add("music", Color()), NoteCategoryRegistry::AddResult::eAdded);
    EXPECT_EQ(GetEngineErrorState().mCode, 0);
    // The refused call passes a different colour, which lets the lookup below tell whether the
    // first category was overwritten.
    EXPECT_EQ(NoteCategoryRegistry::Add("Music", Color(1.0f, 0.0f, 0.0f, 1.0f)),
              NoteCategoryRegistry::AddResult::eNameTaken);
    EXPECT_EQ(GetEngineErrorState().mCode, 1);
    EXPECT_EQ(GetEngineErrorState().mpText, nullptr);
    EXPECT_EQ(NoteCategory::FindByName("MUSIC")->mColor, Color()) << "the first of a name stays";

    ClearEngineErrorState();
    // One category, "music", is already present, so the loop starts at 1 and adds "Kind 1", "Kind
    // 2" and so on until the count reaches the limit.
    for (uint32_t i = NoteCategoryRegistry::GetCount(); i < NoteCategory::kMaxCount; ++i)
        ASSERT_EQ(NoteCategoryRegistry::Add(("Kind " + std::to_string(i)).c_str(), Color()),
                  NoteCategoryRegistry::AddResult::eAdded);
    EXPECT_EQ(NoteCategoryRegistry::Add("One too many", Color()), NoteCategoryRegistry::AddResult::eFull);
    EXPECT_EQ(NoteCategoryRegistry::GetCount(), NoteCategory::kMaxCount);
    // The error was cleared before the filling loop, so a zero here covers the successful
    // additions and the refusal for want of room.
    EXPECT_EQ(GetEngineErrorState().mCode, 0);
    NoteCategoryRegistry::Clear();
}

} // namespace
