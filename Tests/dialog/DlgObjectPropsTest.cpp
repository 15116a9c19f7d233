// The property sets of dialog objects: their stored form, assembled here from
// its layout (the flags, then each set with keys, in kind order), and their
// parents, which follow the group definitions of the dialog system settings.

#include "DlgPropsFixture.h"

#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DlgPropsTest;
using namespace MetaStreamTest;

// Spells out stored property sets byte by byte, then compares them with what the engine writes or
// feeds them to a read, so neither direction is checked merely against the other. The tests about
// parents hold a DlgSystemSettings under its resource name and bring about an update by a read, a
// direct call or the creation of an object. Named sets are made beforehand so that the handles in
// the settings can find them. In mFlags the user set is bit 1, the production set 2 and the tool
// set 4.
struct StoredKey {
    const char* name;
    int32_t value;
};

// A property set as stored: version 2, flags 0, then in a block no parents
// but the given ones and the int32 keys in one group.
Bytes StoredSet(std::initializer_list<StoredKey> keys, std::initializer_list<const char*> parents = {}) {
    // For the single key Mood = 7 the block holds parent count 0, group count 1, the int32 type
    // symbol, key count 1, the symbol of Mood and the value 7.
    ByteWriter body;
    body.U32(uint32_t(parents.size()));
    for (const char* parent : parents)
        body.U64(StoredSymbol(parent));
    // The group count is 0 or 1 because the keys all share one type. Without keys, neither a type
    // symbol nor a key count follows.
    body.U32(keys.size() ? 1 : 0);
    if (keys.size()) {
        body.U64(StoredSymbol("int32")).U32(uint32_t(keys.size()));
        for (const StoredKey& key : keys)
            body.U64(StoredSymbol(key.name)).I32(key.value);
    }
    return ByteWriter().U32(2).U32(0).Block(body.bytes).bytes;
}

// A holder as stored: the owner base in a block, holding the props record in
// a block: the flags, then the sets.
Bytes StoredHolder(uint32_t flags, std::initializer_list<Bytes> sets) {
    // The flags are written as given and not checked against the number of sets, which lets a test
    // build a record whose flags promise a set that is not there.
    ByteWriter record;
    record.U32(flags);
    for (const Bytes& set : sets)
        record.Append(set);
    return ByteWriter().Block(ByteWriter().Block(record.bytes).bytes).bytes;
}

// Gives -1 when there is no set, a value the tests never store, so a missing set shows up as a
// failed comparison and not as a crash.
int32_t IntKey(PropertySet* set, const char* key) {
    int32_t value = -1;
    if (set)
        set->GetKeyValue<int32_t>(Symbol(key), value, 0);
    return value;
}

class DlgProps : public DlgPropsFixture {};

TEST_F(DlgProps, EmptySetsAreLeftOutOfTheStreamAndKeptInMemory) {
    PropsHolder holder;
    // GetProps creates the set when it is missing. The user set is left without keys while the
    // production set gets one, so memory holds both: 1 + 2 = 3.
    PropertySet* const user = holder.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    holder.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(Symbol("Mood"), 7);
    ASSERT_EQ(holder.mDlgObjectProps.mFlags.mFlags, 3u);

    const Bytes written = FirstSection(WriteObject(holder));
    // The stored flags are 2, not 3: the bit of the empty user set must go along with the set, or
    // a reader would expect two sets and find one.
    EXPECT_EQ(written, StoredHolder(2, {StoredSet({{"Mood", 7}})})) << console.Text();
    EXPECT_EQ(holder.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps), user) << "the empty set stays";
    EXPECT_EQ(holder.mDlgObjectProps.mFlags.mFlags, 3u);
}

// The checksum leaves empty sets out as the stream does, and puts them back.
TEST_F(DlgProps, TheChecksumKeepsTheEmptySets) {
    PropsHolder holder;
    PropertySet* const user = holder.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    MetaComputeChecksumRecord record{0, false};
    EXPECT_EQ(PerformMetaOperation(&holder, GetMetaClassDescription<PropsHolder>(), nullptr, eMetaOpComputeChecksum,
                                   &MetaOperation_ComputeChecksum, &record),
              eMetaOp_Succeed);
    // Comparing pointers shows that the same set object is back in place, not a new empty one, so
    // pointers taken before the checksum stay usable.
    EXPECT_EQ(holder.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps), user);
    EXPECT_EQ(holder.mDlgObjectProps.mFlags.mFlags, 1u);
}

TEST_F(DlgProps, AReadGivesTheStoredSetsAndDropsTheOthers) {
    PropsHolder holder(PropsHolder::eNode, 12);
    // This set exists before the read, but the stored flags lack its bit, so the read has to
    // remove it.
    holder.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(Symbol("Old"), 1);

    // Flags 5 are 1 + 4, so the first stored set is the user set and the second the tool set. The
    // sets carry no kind of their own; the flag bits and the order decide.
    const Bytes file = MakeVersion5(StoredHolder(5, {StoredSet({{"Mood", 7}}), StoredSet({{"Tone", 3}})}));
    ASSERT_EQ(ReadObject(file, holder), eMetaOp_Succeed) << console.Text();
    DlgObjectProps& props = holder.mDlgObjectProps;
    EXPECT_EQ(props.mFlags.mFlags, 5u);
    EXPECT_EQ(IntKey(props.FindProps(DlgObjectProps::eUserProps), "Mood"), 7);
    EXPECT_EQ(IntKey(props.FindProps(DlgObjectProps::eToolProps), "Tone"), 3);
    EXPECT_EQ(props.FindProps(DlgObjectProps::eProductionProps), nullptr);
    EXPECT_TRUE(ParentNames(props.FindProps(DlgObjectProps::eUserProps)).empty()) << "no settings, no groups";

    // A set that flags name but the data lacks fails the read.
    const Bytes cut = MakeVersion5(StoredHolder(1, {}));
    EXPECT_EQ(ReadObject(cut, holder), eMetaOp_Fail);
}

// After a read the user set's parents are the groups that apply: a stored
// parent no group names goes, and an object stored without a user set gets
// one when groups apply. The production set is left as read.
TEST_F(DlgProps, AReadBringsTheUserParentsInLineWithTheSettings) {
    for (const char* name : {"nodes.prop", "exchange.prop", "all.prop", "other.prop"})
        NamedSet(name);
    DlgSystemSettings settings;
    // Category 1001 applies to nodes of every type tested here, while 4 applies to a node whose
    // own type is 4.
    FillMap(settings.mPropsMapUser, {{1001, "nodes.prop"}, {4, "exchange.prop"}});
    FillMap(settings.mPropsMapProduction, {{1000, "all.prop"}});
    const ScopedHold held(DlgSystemSettings::kResourceName, &settings);

    PropsHolder exchange(PropsHolder::eNode, 4);
    // Nothing is stored, yet both user groups apply to a node of type 4, so the read has to create
    // the user set to carry them.
    ASSERT_EQ(ReadObject(MakeVersion5(StoredHolder(0, {})), exchange), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(ParentNames(exchange.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)),
              (SetNames{"nodes.prop", "exchange.prop"}));
    // The production map does have a group for all objects. That no set appears shows that a read
    // updates the user kind alone.
    EXPECT_EQ(exchange.mDlgObjectProps.FindProps(DlgObjectProps::eProductionProps), nullptr);

    PropsHolder text(PropsHolder::eNode, 12);
    // Flags 3 announce a user and a production set, both stored with a parent that no group names.
    // Type 12 matches only the nodes group, so the user set swaps other.prop for nodes.prop and
    // the production set keeps other.prop.
    const Bytes file = MakeVersion5(StoredHolder(3, {StoredSet({{"Mood", 7}}, {"other.prop"}),
                                                     StoredSet({{"Tone", 3}}, {"other.prop"})}));
    ASSERT_EQ(ReadObject(file, text), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(ParentNames(text.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)), (SetNames{"nodes.prop"}));
    EXPECT_EQ(ParentNames(text.mDlgObjectProps.FindProps(DlgObjectProps::eProductionProps)), (SetNames{"other.prop"}));
}

TEST_F(DlgProps, CategoriesSelectTheirObjects) {
    for (const char* name : {"all.prop", "nodes.prop", "exchange.prop", "choices.prop", "folders.prop"})
        NamedSet(name);
    DlgSystemSettings settings;
    FillMap(settings.mPropsMapUser, {{1000, "all.prop"},
                                     {1001, "nodes.prop"},
                                     {4, "exchange.prop"},
                                     {100, "choices.prop"},
                                     {1003, "folders.prop"}});
    const ScopedHold held(DlgSystemSettings::kResourceName, &settings);
    // 1000 matches every object, 1001 nodes and 1003 folders, while smaller numbers match one
    // type. The conditional case has type 104, for which no group is defined, so it gets all.prop
    // alone. Expected parents are listed in the order of the group definitions.
    const struct {
        const char* label;
        PropsHolder::Kind kind;
        int32_t type;
        SetNames parents;
    } cases[] = {
        {"exchange node", PropsHolder::eNode, 4, {"all.prop", "nodes.prop", "exchange.prop"}},
        {"text node", PropsHolder::eNode, 12, {"all.prop", "nodes.prop"}},
        {"choice", PropsHolder::eChild, 100, {"all.prop", "choices.prop"}},
        {"conditional case", PropsHolder::eChild, 104, {"all.prop"}},
        {"folder", PropsHolder::eFolder, 0, {"all.prop", "folders.prop"}},
    };
    for (const auto& c : cases) {
        // A new holder for each case keeps parents collected by one case out of the next.
        PropsHolder holder(c.kind, c.type);
        holder.UpdatePropsParents(DlgObjectProps::eUserProps);
        EXPECT_EQ(ParentNames(holder.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)), c.parents) << c.label;
        // The production map is empty and the third kind has none: no set.
        for (const int32_t kind : {DlgObjectProps::eProductionProps, DlgObjectProps::eToolProps}) {
            holder.UpdatePropsParents(kind);
            EXPECT_EQ(holder.mDlgObjectProps.FindProps(kind), nullptr) << c.label << " kind " << kind;
        }
    }
}

TEST_F(DlgProps, DefaultSettingsGiveEveryChildAndNoNodeThePresentationSet) {
    NamedSet(kChoicePresentationPropsName);
    // The map is deliberately not filled: the groups tested here are those the settings have on
    // construction.
    DlgSystemSettings settings;
    const ScopedHold held(DlgSystemSettings::kResourceName, &settings);
    for (int32_t type = 100; type <= 106; ++type) {
        PropsHolder child(PropsHolder::eChild, type);
        child.UpdatePropsParents(DlgObjectProps::eUserProps);
        EXPECT_EQ(ParentNames(child.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)),
                  (SetNames{kChoicePresentationPropsName}))
            << type;
    }
    for (int32_t type = 1; type <= 18; ++type) {
        PropsHolder node(PropsHolder::eNode, type);
        node.UpdatePropsParents(DlgObjectProps::eUserProps);
        // A null set is expected, not an empty one: an update that finds no groups does not create
        // a set.
        EXPECT_EQ(node.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps), nullptr) << type;
    }
    PropsHolder folder(PropsHolder::eFolder);
    folder.UpdatePropsParents(DlgObjectProps::eUserProps);
    EXPECT_EQ(folder.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps), nullptr);
}

TEST_F(DlgProps, ARemovedGroupLeavesTheParentsOnTheNextUpdate) {
    NamedSet("nodes.prop");
    NamedSet("exchange.prop");
    DlgSystemSettings settings;
    FillMap(settings.mPropsMapUser, {{1001, "nodes.prop"}, {4, "exchange.prop"}});
    // Held through a pointer so that the hold can end halfway through the test, while the settings
    // object itself lives on.
    auto held = std::make_unique<ScopedHold>(DlgSystemSettings::kResourceName, &settings);

    PropsHolder holder(PropsHolder::eNode, 4);
    holder.UpdatePropsParents(DlgObjectProps::eUserProps);
    // This pointer is used after both later updates, so those must change the parents of the
    // existing set and not replace it.
    PropertySet* const user = holder.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps);
    ASSERT_EQ(ParentNames(user), (SetNames{"nodes.prop", "exchange.prop"}));
    user->SetKeyValue<int32_t>(Symbol("Mood"), 7);

    // FillMap adds groups in the order given, so index 1 is the exchange group. Removal goes by
    // the group's unique id, not by its index or category.
    settings.mPropsMapUser.RemoveGroupDefinition(settings.mPropsMapUser.GetGroupDefinitions()[1]->miUniqueID);
    holder.UpdatePropsParents(DlgObjectProps::eUserProps);
    EXPECT_EQ(ParentNames(user), (SetNames{"nodes.prop"}));

    // Settings that no longer load leave no groups; the set and its keys stay.
    held.reset();
    holder.UpdatePropsParents(DlgObjectProps::eUserProps);
    EXPECT_EQ(holder.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps), user);
    EXPECT_TRUE(ParentNames(user).empty());
    EXPECT_EQ(IntKey(user, "Mood"), 7);
}

TEST_F(DlgProps, SetsComeAndGoByKind) {
    DlgObjectProps props;
    // A kind must be a single bit. 3 would mean user and production together and 0 no kind at all;
    // both give null and create nothing, so the flags stay 0.
    EXPECT_EQ(props.GetProps(3), nullptr);
    EXPECT_EQ(props.GetProps(0), nullptr);
    EXPECT_EQ(props.mFlags.mFlags, 0u);

    props.GetProps(DlgObjectProps::eToolProps)->SetKeyValue<int32_t>(Symbol("Tone"), 3);
    props.GetProps(DlgObjectProps::eUserProps);
    EXPECT_EQ(props.mFlags.mFlags, 5u);
    // The tool set holds Tone and survives, while the user set was created without keys and goes:
    // 5 becomes 4.
    props.PruneIfEmpty(DlgObjectProps::eToolProps);
    props.PruneIfEmpty(DlgObjectProps::eUserProps);
    EXPECT_EQ(props.mFlags.mFlags, 4u) << "only the empty set goes";
    EXPECT_EQ(props.FindProps(DlgObjectProps::eUserProps), nullptr);

    // A copy holds sets of its own with the same keys and parents.
    const Handle<PropertySet> base = NewNamedSetHandle("base.prop");
    props.GetProps(DlgObjectProps::eToolProps)->AddParent(base);
    const DlgObjectProps copy(props);
    PropertySet* const copied = copy.FindProps(DlgObjectProps::eToolProps);
    ASSERT_NE(copied, nullptr);
    // The copy must own a separate set; with a shared one, a change made through either object
    // would show in both.
    EXPECT_NE(copied, props.FindProps(DlgObjectProps::eToolProps));
    EXPECT_EQ(IntKey(copied, "Tone"), 3);
    EXPECT_TRUE(copied->IsMyParent(base, false));

    // Assigning without replacing merges; replacing drops what the other lacks.
    DlgObjectProps other;
    other.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("Mood"), 7);
    // The tool set is kept and the user set is added: 4 + 1 = 5.
    props.Assign(other, false);
    EXPECT_EQ(props.mFlags.mFlags, 5u);
    EXPECT_EQ(IntKey(props.FindProps(DlgObjectProps::eUserProps), "Mood"), 7);
    // Only the user set exists in the other object, so replacing removes the tool set and leaves
    // flags 1.
    props.Assign(other, true);
    EXPECT_EQ(props.mFlags.mFlags, 1u);
    EXPECT_EQ(props.FindProps(DlgObjectProps::eToolProps), nullptr);

    props.ClearAll();
    EXPECT_EQ(props.mFlags.mFlags, 0u);
}

// The dialog's own objects ask the settings as their kinds: a node made by
// its factory, a child finishing its creation and a folder take the groups
// that apply to them, and only those.
TEST_F(DlgProps, MadeNodesChildrenAndFoldersTakeTheirGroups) {
    for (const char* name : {"nodes.prop", "exchange.prop", "choices.prop", "folders.prop"})
        NamedSet(name);
    DlgSystemSettings settings;
    FillMap(settings.mPropsMapUser,
            {{1001, "nodes.prop"}, {4, "exchange.prop"}, {100, "choices.prop"}, {1003, "folders.prop"}});
    const ScopedHold held(DlgSystemSettings::kResourceName, &settings);
    // The factory calls below need the node classes registered first. The call at the end of the
    // test clears them again, as they are not part of the fixture.
    RegisterDlgNodeClasses();

    // No update is requested for these nodes: their parents have to be in place when the factory
    // returns. The unique_ptr takes ownership of the node.
    const std::unique_ptr<DlgNode> exchange(CreateDlgNode(DlgNode::eTypeExchange));
    const std::unique_ptr<DlgNode> text(CreateDlgNode(DlgNode::eTypeText));
    ASSERT_NE(exchange, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ParentNames(exchange->mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)),
              (SetNames{"nodes.prop", "exchange.prop"}));
    EXPECT_EQ(ParentNames(text->mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)), (SetNames{"nodes.prop"}));

    DlgChoice choice;
    // With true the child ends up with the identifier DlgObjID::Empty(); with false, as for the
    // conditional case below, its identifier stays null. The choice takes its parents in the same
    // call.
    choice.PostCreate(true);
    EXPECT_EQ(choice.mDlgObjID, DlgObjID::Empty());
    EXPECT_EQ(ParentNames(choice.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)), (SetNames{"choices.prop"}));
    DlgConditionalCase otherChild;
    otherChild.PostCreate(false);
    EXPECT_TRUE(otherChild.mDlgObjID.IsNull());
    EXPECT_EQ(otherChild.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps), nullptr) << "no group, no set";

    DlgFolder folder;
    // Unlike the nodes and children above, the folder is updated by an explicit call before its
    // parents are checked.
    folder.UpdatePropsParents(DlgObjectProps::eUserProps);
    EXPECT_EQ(ParentNames(folder.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps)), (SetNames{"folders.prop"}));
    ClearDlgNodeClassInfos();
}

} // namespace
