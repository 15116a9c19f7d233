// Dialog lines: the collection's stream against bytes laid out here by hand
// (blocked members are a size that counts itself, then their bytes), its
// ids, and the language lines a proxy reads through.

#include "../metastream/MetaStreamFixture.h"
#include "../support/MetaExpect.h"

#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/language/LanguageDB.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

struct StoredLine {
    int32_t key;
    int32_t id;
    std::string identifier;
    uint32_t languageID;
};

// The generator's counter, then the map: its count and per line the key and
// the line's three blocked members.
Bytes LinesFile(int32_t counter, const std::vector<StoredLine>& lines) {
    StoredSymbols symbols;
    ByteWriter map;
    map.U32(uint32_t(lines.size()));
    for (const StoredLine& line : lines) {
        map.I32(line.key).Block(ByteWriter().I32(line.id).bytes);
        ByteWriter identifier;
        symbols.Write(identifier, line.identifier);
        map.Append(Blocked(Blocked(identifier.bytes))).Block(ByteWriter().U32(line.languageID).bytes);
    }
    ByteWriter body;
    body.Block(ByteWriter().I32(counter).bytes).Block(map.bytes);
    return symbols.File(body.bytes);
}

std::vector<int32_t> IdsOf(const DlgLineCollection& lines) {
    std::vector<int32_t> ids;
    for (const auto& [id, line] : lines)
        ids.push_back(id);
    return ids;
}

class DlgLineStream : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        GetMetaClassDescription<DlgLineCollection>();
    }
};

TEST_F(DlgLineStream, LinesKeepTheirIdIdentifierAndLanguageLine) {
    const Bytes file = LinesFile(6, {{5, 5, "line-5", 41}, {2, 2, "line-2", 17}});
    DlgLineCollection lines;
    ASSERT_EQ(ReadObject(file, lines), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(IdsOf(lines), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(lines.miNextUniqueID, 6);
    const DlgLine* const line = lines.FindLine(5);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->miUniqueID, 5);
    EXPECT_EQ(line->mDlgObjID, DlgObjID(Symbol("line-5")));
    EXPECT_EQ(line->mLangResProxy.mLangID, 41);
    EXPECT_EQ(lines.FindLine(3), nullptr);
    // Written again in id order, the id twice (key and owner block).
    EXPECT_EQ(FirstSection(WriteObject(lines)),
              FirstSection(LinesFile(6, {{2, 2, "line-2", 17}, {5, 5, "line-5", 41}})));
}

TEST_F(DlgLineStream, AddedLinesAreWrittenUnderTheirIds) {
    DlgLineCollection lines;
    DlgLine* const first = lines.AddLine(30);
    ASSERT_NE(first, nullptr);
    first->mDlgObjID = DlgObjID(Symbol("first"));
    lines.AddLine(31)->mDlgObjID = DlgObjID(Symbol("second"));
    EXPECT_EQ(lines.GetNumLines(), 2);
    const DlgLineCollection copy(lines);
    EXPECT_EQ(FirstSection(WriteObject(lines)),
              FirstSection(LinesFile(3, {{1, 1, "first", 30}, {2, 2, "second", 31}})));
    lines.Clear();
    EXPECT_EQ(lines.GetNumLines(), 0);
    EXPECT_EQ(lines.FindLine(1), nullptr);
    EXPECT_EQ(lines.AddLine(9)->miUniqueID, 1);
    // The copy made before kept its own lines.
    ASSERT_NE(copy.FindLine(2), nullptr);
    EXPECT_EQ(copy.FindLine(2)->mLangResProxy.mLangID, 31);
    EXPECT_EQ(copy.miNextUniqueID, 3);
}

TEST_F(DlgLineStream, AStoredLineCountPastTheDataIsRefused) {
    Bytes file = LinesFile(2, {{1, 1, "only", 4}});
    // The map's count sits after the header, the generator's block and the
    // map's block size.
    const size_t countAt = 20 + 8 + 4;
    file[countAt + 3] = 0x40;
    DlgLineCollection lines;
    EXPECT_NE(ReadObject(file, lines), eMetaOp_Succeed);
    EXPECT_EQ(lines.GetNumLines(), 0);
}

TEST(DlgLineDescriptions, MembersInStreamOrder) {
    MetaClassDescription* const lines = GetMetaClassDescription<DlgLineCollection::LineMap>();
    EXPECT_STREQ(lines->mpTypeInfoName, "class Map<int,class DlgLine,struct std::less<int> >");
    MetaExpect::ExpectMembers(
        GetMetaClassDescription<DlgLine>(),
        {{"Baseclass_UID::Owner", MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
         {"Baseclass_DlgObjIDOwner", MemberFlag_BaseClass | MemberFlag_Tagged, GetMetaClassDescription<DlgObjIDOwner>()},
         {"mLangResProxy", 0, GetMetaClassDescription<LanguageResProxy>()}});
    MetaExpect::ExpectMembers(GetMetaClassDescription<DlgLineCollection>(),
                              {{"Baseclass_UID::Generator", MemberFlag_BaseClass,
                                GetMetaClassDescription<UID::Generator>()},
                               {"mLines", 0, lines}});
    DlgLine line;
    EXPECT_EQ(static_cast<DlgObjIDOwner&>(line).GetMetaClassDescription(), GetMetaClassDescription<DlgLine>());
    EXPECT_EQ(static_cast<DlgObjIDOwner&>(line).GetConcreteObject(), &line);
    EXPECT_TRUE(line.mDlgObjID.IsNull());
    EXPECT_EQ(line.miUniqueID, UID::InvalidID);
}

// The proxy reads the text, the speaker and the flags of its line among the
// loaded databases; without the line all three are empty.
TEST(LanguageResProxyLine, ReadsPrefixTextAndFlagsOfItsLine) {
    auto database = std::make_unique<LanguageDB>();
    LanguageRes& res = database->AddLanguageRes(12);
    res.MakeResolved().mPrefix = "KEEPER";
    res.MakeResolved().mText = "Mind the rocks.";
    res.mFlags.mFlags |= eLanguageLine_IsVoiced | eLanguageLine_HideSubtitles;
    database->Register();

    LanguageResProxy proxy;
    proxy.mLangID = 12;
    EXPECT_EQ(proxy.GetPrefix(), String("KEEPER"));
    EXPECT_EQ(proxy.GetText(), String("Mind the rocks."));
    EXPECT_TRUE(proxy.HasFlag(eLanguageLine_IsVoiced));
    EXPECT_TRUE(proxy.HasFlag(eLanguageLine_HideSubtitles));
    EXPECT_FALSE(proxy.HasFlag(eLanguageLine_NoAnim));

    const struct {
        const char* name;
        int32_t id;
    } missing[] = {{"id 0 names none", 0}, {"no loaded line", 13}};
    for (const auto& m : missing) {
        SCOPED_TRACE(m.name);
        LanguageResProxy other;
        other.mLangID = m.id;
        EXPECT_TRUE(other.GetPrefix().empty());
        EXPECT_TRUE(other.GetText().empty());
        EXPECT_EQ(other.GetFlags().mFlags, 0u);
    }
    database.reset();
    EXPECT_TRUE(proxy.GetPrefix().empty()) << "the database left the loaded ones";
}

} // namespace
