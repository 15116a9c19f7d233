// Animation groups: the default group set, looking a group's info up through
// parents, the key a chore resource names its transition map under, and the
// priorities a mixer copies into the transition maps it is handed.

#include "GameEngine/animation/values/AnimationGroups.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/TransitionMap.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../properties/PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>

namespace {

// Checks group priorities from their defaults to the place where a mixer uses them.
// AddGroupDefaults fills a property set, FindResourceGroupInfo reads it back with or without
// parents, and a mixer's AddValue writes the priorities found into a transition map. The fixture
// keeps one map in the handle registry for the mixer test, in mhMap, which HoldMap fills and
// PriorityOf reads. The other tests cover how a transition map is named by a property or by text,
// and what an empty map stores.
class AnimationGroupSets : public PropertyTest::PropertyFixture {
protected:
    // The order matters: the map handle is let go and unreferenced controllers are destroyed while
    // the base fixture is still up, and only then is that fixture torn down.
    void TearDown() override {
        mhMap.Clear();
        PlaybackController::DestroyUnreferenced();
        PropertyFixture::TearDown();
    }

    // A transition map of the named groups held by the registry.
    Handle<TransitionMap> HoldMap(std::initializer_list<const char*> groups) {
        // Created through its description, which SetObject is also given so that the registry
        // knows the object's type.
        auto* const map = static_cast<TransitionMap*>(GetMetaClassDescription<TransitionMap>()->New());
        // The priority -7 is a marker outside the defaults, which run from 0 to 6. It tells an
        // entry nobody wrote (-7) from one that was written as 0.
        for (const char* group : groups)
            map->mTransitionRemappers[String(group)].mPriority = -7;
        HandleObjectInfoRegistry::Get()->SetObject(mhMap, ResourceAddress(eResourceAddress_QbCache, Symbol("g.tmap")),
                                                   map, GetMetaClassDescription<TransitionMap>());
        // The object is set by hand and not read from a file, so its record is marked as loaded
        // here.
        mhMap.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return mhMap;
    }

    // Meant for names that were passed to HoldMap; the lookup goes through the map's subscript
    // operator.
    int32_t PriorityOf(const char* group) { return mhMap->mTransitionRemappers[String(group)].mPriority; }

    Handle<TransitionMap> mhMap;
};

// Written from the table of defaults, not from the engine's list.
TEST_F(AnimationGroupSets, TheDefaultSetHoldsEveryGroupWithItsPriorityAndColour) {
    // The colour shared by all rows except face, head and neck.
    constexpr Color W{1.0f, 1.0f, 1.0f, 1.0f};
    const struct {
        const char* name;
        int32_t priority;
        Color color;
    } rows[] = {
        {"AG_ArmLeft", 3, W},        {"AG_ArmRight", 3, W},      {"AG_BodyLower", 1, W},
        {"AG_BodyUpper", 1, W},      {"AG_BrowLeft", 6, W},      {"AG_BrowRight", 6, W},
        {"AG_Brows", 5, W},          {"AG_Extra", 4, W},         {"AG_EyeLids", 5, W},
        {"AG_Eyes", 5, W},           {"AG_Face", 4, {0.85f, 0.9f, 1.0f, 1.0f}},
        {"AG_FingersLeft", 5, W},    {"AG_FingersRight", 5, W},  {"AG_FootLeft", 3, W},
        {"AG_FootRight", 3, W},      {"AG_Hair", 4, W},          {"AG_HandLeft", 4, W},
        {"AG_HandRight", 4, W},      {"AG_Head", 3, {0.6f, 0.8f, 1.0f, 1.0f}},
        {"AG_IndexFLeft", 6, W},     {"AG_IndexFRight", 6, W},   {"AG_LegLeft", 2, W},
        {"AG_LegRight", 2, W},       {"AG_Mouth", 5, W},         {"AG_Neck", 2, {0.4f, 0.6f, 0.95f, 1.0f}},
        {"AG_Root", 0, W},           {"AG_ShoulderLeft", 2, W},  {"AG_ShoulderRight", 2, W},
        {"AG_Skirt", 2, W},          {"AG_Tail", 3, W},          {"AG_ThumbLeft", 6, W},
        {"AG_ThumbRight", 6, W},
    };
    // Keeps the table and the engine's list the same length, so the loop below can index both with
    // i. A group added to the engine stops the build until a row is added here.
    static_assert(std::size(rows) == AnimationGroups::kGroupCount);
    PropertySet* const set = NewSet();
    AnimationGroups::AddGroupDefaults(*set);
    // The key count together with the lookup of each row shows that the set holds these groups and
    // no others.
    EXPECT_EQ(set->GetNumKeys(false), AnimationGroups::kGroupCount);
    for (int32_t i = 0; i < AnimationGroups::kGroupCount; ++i) {
        SCOPED_TRACE(rows[i].name);
        // The position counts as well as the name: row i must be group i, so the rows follow the
        // engine's index order.
        EXPECT_EQ(AnimationGroups::GetGroupName(i), Symbol(rows[i].name));
        const ResourceGroupInfo* const info = FindResourceGroupInfo(*set, Symbol(rows[i].name), false);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mPriority, rows[i].priority);
        EXPECT_EQ(info->mColor, rows[i].color);
    }
    // The first index past the end gives the empty symbol, so callers can detect the end by it.
    EXPECT_EQ(AnimationGroups::GetGroupName(AnimationGroups::kGroupCount), Symbol());
    // An info built without values is opaque black, unlike the white that most default groups
    // have.
    EXPECT_EQ(ResourceGroupInfo().mColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
}

// The nearest key of the name answers; one of another type hides the parents'.
TEST_F(AnimationGroupSets, LookUpsTakeTheNearestKeyOfTheRightType) {
    const Symbol head("AG_Head");
    const Symbol face("AG_Face");
    // Builds a chain of child, parent and grandparent. Head is found only at the top (11), mouth
    // only in the child (13), and face both at the top (12) and, as an integer, in the parent.
    const Handle<PropertySet> grand = NewSetHandle();
    grand->SetKeyValue(head, ResourceGroupInfo{{}, 11});
    grand->SetKeyValue(face, ResourceGroupInfo{{}, 12});
    const Handle<PropertySet> parent = NewSetHandle();
    // This integer is nearer to the child than the group info 12, so a search for face stops here
    // and finds nothing of the right type. It does not go on to the grandparent.
    parent->SetKeyValue(face, int32_t(5));
    ASSERT_TRUE(parent->AddParent(grand));
    PropertySet* const child = NewSet();
    ASSERT_TRUE(child->AddParent(parent));
    child->SetKeyValue(Symbol("AG_Mouth"), ResourceGroupInfo{{}, 13});

    const struct {
        Symbol group;
        bool bSearchParents;
        int32_t priority;   // -1: none found
    } cases[] = {
        {Symbol("AG_Mouth"), false, 13}, {head, false, -1},     {head, true, 11},
        {face, true, -1},                {Symbol("AG_Tail"), true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group.GetCRC());
        const ResourceGroupInfo* const info = FindResourceGroupInfo(*child, c.group, c.bSearchParents);
        // A missing info is turned into -1, which none of the stored priorities uses, so found and
        // not found share one comparison.
        EXPECT_EQ(info ? info->mPriority : -1, c.priority);
    }
}

// The key counts only when it holds a transition map handle. The second set stores the same file
// name as a String and must be refused for its type.
TEST_F(AnimationGroupSets, TheTransitionMapKeyIsReadOnlyAsAHandle) {
    const Symbol key(AnimationGroups::kTransitionMapKey);
    const Handle<TransitionMap> named(Symbol("walk.tmap"));
    const Handle<PropertySet> parent = NewSetHandle();
    parent->SetKeyValue(key, named);
    PropertySet* const child = NewSet();
    ASSERT_TRUE(child->AddParent(parent));
    PropertySet* const wrong = NewSet();
    wrong->SetKeyValue(key, String("walk.tmap"));

    Handle<TransitionMap> out;
    // The key sits in the parent, so with the parent search off the call fails and the handle
    // stays empty. The same call with the search on finds it.
    EXPECT_FALSE(GetTransitionMapFromProperties(*child, key, out, false));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(GetTransitionMapFromProperties(*child, key, out, true));
    EXPECT_EQ(out.GetObjectName(), Symbol("walk.tmap"));
    EXPECT_FALSE(GetTransitionMapFromProperties(*wrong, key, out, true));
    EXPECT_EQ(out.GetObjectName(), Symbol("walk.tmap")) << "left alone";
}

// The extension is added only when it is missing: "walk" becomes "walk.tmap", while "walk.tmap" is
// not extended again. The text " (empty)", with its leading space, gives the empty handle and not
// a name.
TEST_F(AnimationGroupSets, TransitionMapHandlesFromTextTakeTheExtension) {
    const struct {
        const char* text;
        const char* name;   // null: the empty handle
    } cases[] = {{"walk", "walk.tmap"}, {"walk.tmap", "walk.tmap"}, {" (empty)", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Handle<TransitionMap> handle;
        String text(c.text);
        // The text travels as the operation's user data, and the handle to be set is the object
        // operated on.
        EXPECT_EQ(PerformMetaOperation(&handle, GetMetaClassDescription<Handle<TransitionMap>>(), nullptr,
                                       eMetaOpFromString, MetaOperation_FromStringDefault, &text),
                  eMetaOp_Succeed);
        if (c.name)
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.name));
        else
            EXPECT_TRUE(handle.IsEmpty());
    }
}

// A mixer handed a transition map writes the group set's priorities into
// it: 0 for a group the set lacks; nothing without the set.
TEST_F(AnimationGroupSets, AMixerCopiesTheGroupPrioritiesIntoItsTransitionMaps) {
    // Supplies just the overrides needed to create a mixer. AddValue and RemoveValues, which are
    // under test, come from the base class.
    class ListMixer final : public AnimationMixerBase {
    public:
        MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
        void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    };
    SingleValue<float> value(Symbol("v"), 1.0f);
    Ptr<PlaybackController> controller = PlaybackController::Create();
    const Handle<TransitionMap> map = HoldMap({"AG_Head", "AG_Custom", "AG_Mouth"});

    ListMixer before;
    // The registry holds no group set at this point, so the markers must survive: a missing set
    // means no write at all, not a write of 0.
    before.AddValue(controller.Get(), &value, &map, nullptr);
    EXPECT_EQ(PriorityOf("AG_Head"), -7) << "no group set yet";

    // Held by the registry under the name, as when read from its file.
    auto* const groupSet = static_cast<PropertySet*>(GetMetaClassDescription<PropertySet>()->New());
    Handle<PropertySet> groups;
    // The set must be registered under this name before the next AddValue, since the mixer is not
    // handed the set and has to find it by name.
    HandleObjectInfoRegistry::Get()->SetObject(
        groups, ResourceAddress::ConstructFromSymbol(Symbol(AnimationGroups::kGroupPropertiesName)), groupSet,
        GetMetaClassDescription<PropertySet>());
    groups.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    const Handle<PropertySet> project = NewSetHandle();
    // Not one of the default groups, so 40 can only have come from the parent set.
    project->SetKeyValue(Symbol("AG_Custom"), ResourceGroupInfo{{}, 40});
    AnimationGroups::AddGroupDefaults(*groups);
    // Replaces the default info, whose priority is 5, with a string. The mixer then treats the
    // group as missing and writes 0, so neither the old 5 nor the marker -7 remains.
    groups->SetKeyValue(Symbol("AG_Mouth"), String("not a group"));
    ASSERT_TRUE(groups->AddParent(project));

    ListMixer mixer;
    // Adding the value is what copies the priorities, so a second mixer is used now that the set
    // exists. The same map is passed again and its markers are overwritten.
    mixer.AddValue(controller.Get(), &value, &map, nullptr);
    EXPECT_EQ(PriorityOf("AG_Head"), 3);
    EXPECT_EQ(PriorityOf("AG_Custom"), 40) << "from the set's parent";
    EXPECT_EQ(PriorityOf("AG_Mouth"), 0) << "another type";
    // The entry holds a lock on the map while it keeps it.
    const HandleObjectInfo* const record = map.GetHandleObjectInfo();
    const int32_t locks = record->GetLockCount();
    // Two mixers hold an entry with this map, "before" and "mixer", hence at least two locks. The
    // exact number is left open and only the change is tested.
    EXPECT_GE(locks, 2);
    EXPECT_TRUE(mixer.RemoveValues(controller.Get()));
    // Removing the controller's values from one mixer gives back that mixer's single lock; the
    // entry in the other mixer keeps its own.
    EXPECT_EQ(record->GetLockCount(), locks - 1);
    groups->ClearKeys(false);
}

// Even without entries the map writes a block, and the block holds nothing but a 32-bit count of
// 0. The check on the whole file comes first because the section is cut out of it.
TEST(TransitionMapStoredForm, AnEmptyMapStoresItsCountAlone) {
    TransitionMap empty;
    const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(empty);
    ASSERT_FALSE(file.empty());
    using MetaStreamTest::ByteWriter;
    EXPECT_EQ(MetaStreamTest::FirstSection(file), ByteWriter().Block(ByteWriter().I32(0).bytes).bytes);
}

} // namespace
