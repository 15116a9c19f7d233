// Which nodes a node search accepts: the type numbers listed (21 standing
// for every type) and the class flags, required or forbidden, any or all of
// the configured criteria, and the default result of a criteria that lists
// none. The
// criteria's stored form against bytes laid out here: each enumeration a
// block holding its 32-bit number, the class flags a bare word, the class
// ids a block of a count and the numbers.

#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

// Checks which nodes a criteria accepts, how its enumerations convert to and from text, and how it
// is stored. MakeCriteria turns the rows of the two acceptance tables into criteria, which are
// then tried on real text, jump and conditional nodes. The enumeration tests work through the meta
// descriptions instead, by conversion and by walking the listed values. The storage tests compare
// written bytes with those StoredCriteria lays out by hand, so reading and writing are not merely
// checked against each other.
DlgNodeCriteria MakeCriteria(const std::set<int32_t>& ids, int32_t test, int32_t threshold, int32_t defaultResult,
                             uint32_t flags = 0, int32_t flagsThreshold = DlgNodeCriteria::eAny) {
    DlgNodeCriteria criteria;
    for (const int32_t id : ids)
        criteria.AddClassID(id);
    criteria.mClassFlags.mFlags = flags;
    // The enumeration members take plain numbers, which lets the tables set values that have no
    // name, such as a threshold of 3.
    criteria.mFlagsThreshold = flagsThreshold;
    criteria.mTestType = test;
    criteria.mCriteriaThreshold = threshold;
    criteria.mDefaultResult = defaultResult;
    return criteria;
}

TEST(DlgNodeCriteria, AcceptsNodesByTheirTypeNumbers) {
    const DlgNodeText text;
    const DlgNodeJump jump;
    using C = DlgNodeCriteria;
    const struct {
        const char* mpName;
        std::set<int32_t> mIDs;
        // Required accepts a node that matches and forbidden one that does not. A number that is
        // neither refuses both nodes, even where the default result is to pass.
        int32_t mTest;
        // With a single criterion, any and all give the same answers. The unnamed value 3 skips
        // the matching altogether: the jump passes by the default result although only type 12 is
        // listed.
        int32_t mThreshold;
        // Usually this counts only when nothing is configured. The unless-transparent value also
        // changes a configured search: with type 12 forbidden the jump would pass under the plain
        // not-pass default, but here it is refused.
        int32_t mDefault;
        bool mbText;
        bool mbJump;
    } cases[] = {
        {"text nodes required", {12}, C::eRequired, C::eAny, C::eDefaultToNotPass, true, false},
        {"text nodes required, all criteria", {12}, C::eRequired, C::eAll, C::eDefaultToNotPass, true, false},
        {"every type required", {21}, C::eRequired, C::eAny, C::eDefaultToNotPass, true, true},
        {"text nodes forbidden", {12}, C::eForbidden, C::eAny, C::eDefaultToNotPass, false, true},
        {"text nodes forbidden, all criteria", {12}, C::eForbidden, C::eAll, C::eDefaultToNotPass, false, true},
        {"no types, not passing", {}, C::eRequired, C::eAny, C::eDefaultToNotPass, false, false},
        {"no types, passing", {}, C::eRequired, C::eAny, C::eDefaultToPass, true, true},
        {"no threshold gives the default", {12}, C::eRequired, 3, C::eDefaultToPass, true, true},
        {"unless transparent, required", {12}, C::eRequired, C::eAny, C::eDefaultToNotPassUnlessTransparent, true,
         false},
        {"unless transparent, forbidden", {12}, C::eForbidden, C::eAny, C::eDefaultToNotPassUnlessTransparent, false,
         false},
        {"an unknown test type", {12}, 3, C::eAny, C::eDefaultToPass, false, false},
        {"an unknown default result", {}, C::eRequired, C::eAny, 4, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const DlgNodeCriteria criteria = MakeCriteria(c.mIDs, c.mTest, c.mThreshold, c.mDefault);
        EXPECT_EQ(c.mbText, criteria.Test(text));
        EXPECT_EQ(c.mbJump, criteria.Test(jump));
    }
}

// The class flags criterion (conditional nodes 0x62, text nodes 0x54, jumps
// 0x02), alone and with the class ids; and jumps that are transparent to
// choices, which "not pass unless transparent" always refuses.
TEST(DlgNodeCriteria, ClassFlagsAndTransparentJumps) {
    const DlgNodeConditional conditional;
    const DlgNodeText text;
    const DlgNodeJump jump;
    DlgNodeJump transparent;
    // This jump differs from the one above only in its transparency, so a row where the two
    // disagree shows the effect of that field alone.
    transparent.mChoiceTransparency = 1;
    using C = DlgNodeCriteria;
    const struct {
        const char* mpName;
        std::set<int32_t> mIDs;
        // Zero means that flags are no criterion at all, not one that fails: the row with type 21
        // and no flags still accepts by type.
        uint32_t mFlags;
        // For the mask 3, a conditional node's 0x62 shares the bit 2, which is enough for any but
        // not for all. The mask 0x42 lies wholly within 0x62, so all matches there, while a text
        // node's 0x54 shares only 0x40 and fails.
        int32_t mFlagsThreshold;
        int32_t mTest;
        // This joins the flags and the type ids into one answer. With flags 2 and type 2 both
        // required, the conditional node passes and the jump, which has only the flag, does not.
        // Forbidding under all turns that round: only the node matching both is refused.
        int32_t mThreshold;
        int32_t mDefault;
        bool mbConditional;
        bool mbText;
        bool mbJump;
        // Differs from the plain jump only under the unless-transparent default, where it is
        // refused even when every type is required.
        bool mbTransparent;
    } cases[] = {
        {"a shared flag", {}, 3, C::eAny, C::eRequired, C::eAny, C::eDefaultToNotPass, true, false, true, true},
        {"every flag", {}, 3, C::eAll, C::eRequired, C::eAny, C::eDefaultToNotPass, false, false, false, false},
        {"every flag, all present", {}, 0x42, C::eAll, C::eRequired, C::eAny, C::eDefaultToNotPass, true, false,
         false, false},
        {"an unknown flags threshold never matches", {}, 3, 3, C::eRequired, C::eAny, C::eDefaultToPass, false, false,
         false, false},
        {"flags forbidden", {}, 2, C::eAny, C::eForbidden, C::eAny, C::eDefaultToNotPass, false, true, false, false},
        {"flags or type", {12}, 2, C::eAny, C::eRequired, C::eAny, C::eDefaultToNotPass, true, true, true, true},
        {"flags and type", {2}, 2, C::eAny, C::eRequired, C::eAll, C::eDefaultToNotPass, true, false, false, false},
        {"not both flags and type", {2}, 2, C::eAny, C::eForbidden, C::eAll, C::eDefaultToNotPass, false, true, true,
         true},
        {"unless transparent, every type", {21}, 0, C::eAny, C::eRequired, C::eAny,
         C::eDefaultToNotPassUnlessTransparent, true, true, true, false},
        {"unless transparent, by flags", {}, 2, C::eAny, C::eRequired, C::eAny, C::eDefaultToNotPassUnlessTransparent,
         true, false, true, false},
        {"unless transparent, nothing configured", {}, 0, C::eAny, C::eRequired, C::eAny,
         C::eDefaultToNotPassUnlessTransparent, false, false, false, false},
        {"unless transparent, forbidden", {}, 2, C::eAny, C::eForbidden, C::eAny,
         C::eDefaultToNotPassUnlessTransparent, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const DlgNodeCriteria criteria =
            MakeCriteria(c.mIDs, c.mTest, c.mThreshold, c.mDefault, c.mFlags, c.mFlagsThreshold);
        EXPECT_EQ(c.mbConditional, criteria.Test(conditional));
        EXPECT_EQ(c.mbText, criteria.Test(text));
        EXPECT_EQ(c.mbJump, criteria.Test(jump));
        EXPECT_EQ(c.mbTransparent, criteria.Test(transparent));
    }
    EXPECT_FALSE(DlgNodeCriteria().Test(static_cast<const DlgNode*>(nullptr)));

    DlgNodeCriteria cleared;
    cleared.AddClassID(12);
    cleared.mClassFlags.mFlags = 2;
    cleared.ClearClassIDs();
    cleared.mDefaultResult = C::eDefaultToPass;
    EXPECT_TRUE(cleared.Test(conditional)) << "nothing left configured";
}

// Names are matched whole and in their case; a number without a name has
// no text.
TEST(DlgNodeCriteria, EnumerationsConvertOnlyTheirExactNames) {
    const struct {
        MetaClassDescription* type;
        const char* text;
        bool known;
        int32_t value;
    } cases[] = {
        {GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(), "eAll", true, 2},
        {GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(), "eall", false, 0},
        {GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(), "eAllX", false, 0},
        {GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(), "eAl", false, 0},
        {GetMetaClassDescription<DlgNodeCriteria::EnumTestT>(), "eForbidden", true, 2},
        {GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>(), "eDefaultToNotPassUnlessTransparent", true,
         3},
        {GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>(), "eDefaultToNotPass", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type->mpTypeInfoName) + " " + c.text);
        // No row expects -5, so finding it afterwards shows that a failed conversion left the
        // number alone. The 0 in the failing rows is only a filler and is not compared.
        int32_t value = -5;
        String text(c.text);
        EXPECT_EQ(PerformMetaOperationDefault(&value, c.type, nullptr, eMetaOpFromString, &text),
                  c.known ? eMetaOp_Succeed : eMetaOp_Fail);
        EXPECT_EQ(value, c.known ? c.value : -5);
    }

    // Zero is not among the listed values, so there is no name to write. The call must fail and
    // leave the text it was given as it was.
    DlgNodeCriteria::EnumDefaultResultT nothing(0);
    String out("unchanged");
    EXPECT_EQ(PerformMetaOperationDefault(&nothing, GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>(),
                                          nullptr, eMetaOpToString, &out),
              eMetaOp_Fail);
    EXPECT_EQ(std::string(out.c_str()), "unchanged");
}

// The values, head first, that each enumeration lists.
TEST(DlgNodeCriteria, EnumerationsListTheirValuesHighestFirst) {
    const struct {
        MetaClassDescription* type;
        std::vector<std::pair<std::string, int32_t>> values;
    } cases[] = {
        {GetMetaClassDescription<DlgNodeCriteria::EnumTestT>(), {{"eForbidden", 2}, {"eRequired", 1}}},
        {GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>(), {{"eAll", 2}, {"eAny", 1}}},
        {GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>(),
         {{"eDefaultToNotPassUnlessTransparent", 3}, {"eDefaultToNotPass", 2}, {"eDefaultToPass", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->mpTypeInfoName);
        EXPECT_EQ(c.type->mFlags & 0x8008u, 0x8008u);
        std::vector<std::pair<std::string, int32_t>> listed;
        // The list hangs on the enumeration's first member and is followed through mpNext to its
        // null end. The order counts in the comparison: eForbidden, 2, has to come before
        // eRequired, 1.
        for (const MetaEnumDescription* value = c.type->mpFirstMember->GetEnumDescriptions(); value;
             value = value->mpNext)
            listed.emplace_back(value->mpEnumName, value->mEnumIntValue);
        EXPECT_EQ(listed, c.values);
    }
}

Bytes StoredCriteria(int32_t test, int32_t flagsThreshold, int32_t criteriaThreshold, int32_t defaultResult,
                     uint32_t classFlags, const std::vector<int32_t>& ids) {
    // The ids are written apart first because one block encloses the count and the numbers
    // together. For 1, 12 and 21 it holds 3, 1, 12, 21, and for no ids just a count of 0.
    ByteWriter idBytes;
    idBytes.I32(int32_t(ids.size()));
    for (const int32_t id : ids)
        idBytes.I32(id);
    return ByteWriter()
        .Block(ByteWriter().I32(test).bytes)
        .Block(ByteWriter().I32(flagsThreshold).bytes)
        .Block(ByteWriter().I32(criteriaThreshold).bytes)
        .Block(ByteWriter().I32(defaultResult).bytes)
        .U32(classFlags)
        .Block(idBytes.bytes)
        .bytes;
}

// Adds nothing to the stream fixture but a suite name of its own. GoogleTest does not allow plain
// tests and fixture tests to share one suite, and DlgNodeCriteria is already used by the plain
// ones.
class DlgNodeCriteriaStored : public MetaStreamFixture {};

TEST_F(DlgNodeCriteriaStored, ANewCriteriaStoresItsDefaults) {
    DlgNodeCriteria criteria;
    // In the order stored: test eRequired, both thresholds eAny, default result eDefaultToNotPass,
    // no class flags and no ids.
    EXPECT_EQ(FirstSection(WriteObject(criteria)), StoredCriteria(1, 1, 1, 2, 0, {})) << console.Text();
}

// The enumeration lists never limit the stored numbers.
TEST_F(DlgNodeCriteriaStored, StoredNumbersReadBackUnchanged) {
    // The test 9 and the criteria threshold 0 are in no enumeration list, yet both must survive.
    // The ids stand in ascending order, and the byte comparison at the end needs them written back
    // in that same order.
    const Bytes stored = StoredCriteria(9, 2, 0, 3, 0x62, {1, 12, 21});
    DlgNodeCriteria read;
    ASSERT_EQ(ReadObject(MakeVersion5(stored), read), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(read.mTestType.mVal, 9);
    EXPECT_EQ(read.mFlagsThreshold.mVal, 2);
    EXPECT_EQ(read.mCriteriaThreshold.mVal, 0);
    EXPECT_EQ(read.mDefaultResult.mVal, 3);
    EXPECT_EQ(read.mClassFlags.mFlags, 0x62u);
    // Copied into a set, the ids are compared by content alone, whatever order the criteria keeps
    // them in.
    EXPECT_EQ(std::set<int32_t>(read.mClassIDs.begin(), read.mClassIDs.end()), (std::set<int32_t>{1, 12, 21}));
    EXPECT_EQ(FirstSection(WriteObject(read)), stored) << console.Text();
}

} // namespace
