// A chore's own meta operations over real resource files: loading what its
// resources refer to, its checksum, collecting sub-objects, the float pass;
// and chore handles set from text.

#include "../handles/HandleTestSupport.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ClipResourceFilter.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/scene/Rule.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace HandleTest;

namespace {

// Builds small chores and documents in each test, runs meta operations, handle conversions and
// clip filters on them, and checks return codes, read counts and lookups. The fixture binds
// resources by name alone, so a test can write a chore to a file and later see which objects an
// operation really brought in. Run sends an operation to the Chore type with a fallback for
// unhandled ids, so a result of success means that the type answered it. ChoreSound builds on this
// with voice lines kept in memory, which its tests bind through handles instead of files.
class ChoreOperations : public HandleFixture {
protected:
    // A resource bound to the named file without loading it.
    static ChoreResource& AddUnloaded(Chore& chore, const char* name, MetaClassDescription* type, bool enabled) {
        // The container holds pointers, so the reference returned here stays good while later
        // resources are appended.
        chore.mPtrResources.push_back(std::make_unique<ChoreResource>());
        ChoreResource& resource = *chore.mPtrResources.back();
        resource.SetChore(&chore);
        resource.mResName = Symbol(name);
        resource.mhObject.SetObject(ResourceAddress::ConstructFromSymbol(Symbol(name)), type);
        resource.mbEnabled = enabled;
        // The stored count is a member of its own and this push bypasses AddResource, so it has to
        // be brought in line by hand.
        chore.mNumResources = chore.GetNumResources();
        return resource;
    }

    // Tells whether the named object is in memory. The extension picks the type: "chore" means
    // Chore and anything else the test document type, so names of other types cannot be asked
    // about here.
    static bool Loaded(const char* name) {
        const String text(name);
        MetaClassDescription* const type =
            text.GetExtension() == String("chore") ? GetMetaClassDescription<Chore>() : DocType();
        // The probe reads the object pointer from the handle's record and never calls Get, so that
        // asking does not itself load the object. A missing record counts as not loaded.
        HandleBase probe;
        probe.SetObject(ResourceAddress::ConstructFromSymbol(Symbol(name)), type);
        HandleObjectInfo* const info = probe.GetHandleObjectInfo();
        return info && info->GetObject();
    }

    static int32_t Run(Chore& chore, int32_t id, void* record) {
        return PerformMetaOperation(&chore, GetMetaClassDescription<Chore>(), nullptr, id, &MetaOperationNotHandled,
                                    record);
    }
};

// Operation 13 loads every enabled resource's object and that object's own
// dependents; a chore that refers to itself ends the walk.
TEST_F(ChoreOperations, LoadDependentsLoadsEnabledResourcesOnly) {
    WriteDoc("line.tdoc", 1, "line");
    WriteDoc("unused.tdoc", 2, "unused");
    {
        // These chores live only in this scope. Once it ends, the operation has just the written
        // files to work from.
        Chore inner;
        // Binding needs no file: deep.tdoc is named here and written only after inner.chore has
        // been saved.
        AddUnloaded(inner, "deep.tdoc", DocType(), true);
        WriteFile("inner.chore", WriteObject(inner));
        WriteDoc("deep.tdoc", 3, "deep");
        Chore self;
        // The chore's one resource is its own file, which gives the walk a cycle to stop at.
        AddUnloaded(self, "self.chore", GetMetaClassDescription<Chore>(), true);
        WriteFile("self.chore", WriteObject(self));
        Chore outer;
        AddUnloaded(outer, "line.tdoc", DocType(), true);
        AddUnloaded(outer, "unused.tdoc", DocType(), false);
        AddUnloaded(outer, "inner.chore", GetMetaClassDescription<Chore>(), true);
        AddUnloaded(outer, "self.chore", GetMetaClassDescription<Chore>(), true);
        WriteFile("outer.chore", WriteObject(outer));
    }
    // The read counter is static and keeps its value between tests, so only the difference from
    // here on means anything.
    const int32_t readsBefore = Doc::sReads.load();
    {
        const Handle<Chore> outer(Symbol("outer.chore"));
        ASSERT_NE(outer.Get(), nullptr);
        EXPECT_EQ(Run(*outer.Get(), eMetaOpLoadDependentResources, nullptr), eMetaOp_Succeed);
        const int32_t locks = outer.GetHandleObjectInfo()->GetLockCount();
        const struct {
            const char* name;
            bool loaded;
        } cases[] = {{"line.tdoc", true}, {"unused.tdoc", false}, {"inner.chore", true},
                     {"deep.tdoc", true}, {"self.chore", true}};
        for (const auto& c : cases)
            EXPECT_EQ(Loaded(c.name), c.loaded) << c.name;
        // Two document reads: line.tdoc, directly from outer, and deep.tdoc, by way of
        // inner.chore. The disabled unused.tdoc adds none.
        EXPECT_EQ(Doc::sReads.load() - readsBefore, 2);
        EXPECT_EQ(outer.GetHandleObjectInfo()->GetLockCount(), locks);
        // The walk has to leave its marker cleared on the chore it started from.
        EXPECT_FALSE(outer->mbWalking);
    }
    // The handle to outer.chore went with the scope above, so it no longer holds the record when
    // the unreferenced ones are dropped.
    EXPECT_EQ(DropUnreferencedRecords(), 0u);
}

// The checksum covers the members but those left out of it, then every
// resource and every agent.
TEST_F(ChoreOperations, ChecksumCoversResourcesAndAgents) {
    const auto checksum = [](Chore& chore) {
        // Each call starts from a fresh record with a checksum of 0, so nothing carries over from
        // the chore measured before.
        MetaComputeChecksumRecord record{0, false};
        EXPECT_EQ(Run(chore, eMetaOpComputeChecksum, &record), eMetaOp_Succeed);
        return record.mCrc;
    };
    // Gives every chore the same name, one agent resource at index 0 and one agent at index 0. The
    // edits below rely on those indices.
    const auto build = [](Chore& chore) {
        chore.mName = "scene";
        chore.AddResource(Symbol("guard"), nullptr, Chore::eAdd_AgentResource);
        chore.AddAgent(String("guard"));
    };
    struct Case {
        const char* edit;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*apply)(Chore&);
        bool changes;
    };
    // "nothing" shows that two chores built separately agree. "render delay" edits the member that
    // is left out, so its checksum must stay equal, while each later edit must change it.
    const Case cases[] = {
        {"nothing", [](Chore&) {}, false},
        {"render delay", [](Chore& c) { c.mRenderDelay = 7; }, false},
        {"length", [](Chore& c) { c.mLength = 9.0f; }, true},
        {"resource priority", [](Chore& c) { c.GetResource(0)->mPriority = 12; }, true},
        {"resource block", [](Chore& c) { c.GetResource(0)->mBlocks.PushBack({0.0f, 2.0f, false, 1.0f, false}); },
         true},
        {"agent name", [](Chore& c) { c.GetAgent(0)->mAgentName = "captain"; }, true},
        {"agent resources", [](Chore& c) { c.GetAgent(0)->AddResource(0); }, true},
    };
    Chore reference;
    build(reference);
    const uint32_t base = checksum(reference);
    for (const Case& c : cases) {
        // A new chore for each case keeps the edits apart: a difference from the base comes from
        // this one edit.
        Chore chore;
        build(chore);
        c.apply(chore);
        EXPECT_EQ(checksum(chore) != base, c.changes) << c.edit;
    }
}

// Collecting a type walks the members, then every resource and agent.
TEST_F(ChoreOperations, CollectsFromResourcesAndAgents) {
    Chore chore;
    chore.AddAgent(String("guard"));
    chore.AddAgent(String("sailor"));
    std::vector<void*> found;
    // The record carries the wanted type, an opaque output pointer and a callback. The callback
    // casts the output back to the vector, so the two must be changed together.
    MetaCollectObjectsRecord record{GetMetaClassDescription<ChoreResource::Block>(), &found,
                                    [](void* out, void* object, MetaClassDescription*) {
                                        static_cast<std::vector<void*>*>(out)->push_back(object);
                                    }};
    const int32_t index = chore.AddResource(Symbol("guard"), nullptr, Chore::eAdd_AgentResource);
    chore.GetResource(index)->mBlocks.PushBack({0.0f, 1.0f, false, 1.0f, false});
    chore.GetResource(index)->mBlocks.PushBack({1.0f, 2.0f, false, 1.0f, false});
    EXPECT_EQ(Run(chore, eMetaOpCollectObjects, &record), eMetaOp_Succeed);
    // Addresses are compared, not values: the walk must hand out the chore's own blocks, in array
    // order, and no copies.
    EXPECT_EQ(found, (std::vector<void*>{&chore.GetResource(index)->mBlocks[0],
                                         &chore.GetResource(index)->mBlocks[1]}));

    // The record still points at this vector, so it is emptied before the same record is used for
    // another type.
    found.clear();
    record.mpTypeToCollect = GetMetaClassDescription<ChoreAgent::Attachment>();
    EXPECT_EQ(Run(chore, eMetaOpCollectObjects, &record), eMetaOp_Succeed);
    // Every agent holds one attachment as a member, so two agents give two pointers in agent
    // order.
    EXPECT_EQ(found, (std::vector<void*>{&chore.GetAgent(0)->mAttachment, &chore.GetAgent(1)->mAttachment}));

    float offset = 3.0f;
    EXPECT_EQ(Run(chore, eMetaOpFloatPass, &offset), eMetaOp_Succeed);
}

// Text without an extension names a chore file; the name of another type's
// file is refused and the handle keeps what it named.
TEST_F(ChoreOperations, HandleFromTextAddsTheChoreExtension) {
    // The third row is the refused one: "walk.anm" fails and "before.chore" stays. The last row
    // succeeds and leaves the handle with an empty name.
    const struct {
        const char* text;
        const char* name;
        int32_t result;
    } cases[] = {
        {"wave", "wave.chore", eMetaOp_Succeed},
        {"wave.chore", "wave.chore", eMetaOp_Succeed},
        {"walk.anm", "before.chore", eMetaOp_Fail},
        {" (empty)", nullptr, eMetaOp_Succeed},
    };
    for (const auto& c : cases) {
        // Each case starts from a named handle, which lets a kept name be told apart from a
        // cleared or replaced one.
        Handle<Chore> handle(Symbol("before.chore"));
        String text(c.text);
        EXPECT_EQ(PerformMetaOperation(&handle, GetMetaClassDescription<Handle<Chore>>(), nullptr, eMetaOpFromString,
                                       &MetaOperation_FromStringDefault, &text),
                  c.result)
            << c.text;
        EXPECT_EQ(handle.GetObjectName(), c.name ? Symbol(c.name) : Symbol()) << c.text;
    }
}

// Blocks are stored without their selection: three written, three read,
// none selected. The chore's dependents reach a resource's loaded chore.
TEST_F(ChoreOperations, BlocksReadBackUnselected) {
    DCArray<ChoreResource::Block> blocks;
    // Every block is written as selected. For i = 1 that is {1.0, 1.5, true, 2.0, true}, which
    // must come back with only the last member turned to false.
    for (int i = 0; i < 3; ++i)
        blocks.PushBack({float(i), float(i) + 0.5f, i == 1, 1.0f + float(i), true});
    const auto written = WriteObject(blocks);
    DCArray<ChoreResource::Block> read;
    ASSERT_EQ(ReadObject(written, read), eMetaOp_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read[i], (ChoreResource::Block{float(i), float(i) + 0.5f, i == 1, 1.0f + float(i), false})) << i;

    // A chore handle's own operations: the name, and the dependents of the
    // chore it names.
    {
        Chore wave;
        AddUnloaded(wave, "line.tdoc", DocType(), true);
        WriteFile("wave.chore", WriteObject(wave));
        WriteDoc("line.tdoc", 1, "line");
    }
    const Handle<Chore> handle(Symbol("wave.chore"));
    MetaClassDescription* const type = GetMetaClassDescription<Handle<Chore>>();
    String name;
    // The operation takes a mutable object pointer, hence the cast on a const handle.
    EXPECT_EQ(PerformMetaOperation(const_cast<Handle<Chore>*>(&handle), type, nullptr, eMetaOpGetObjectName,
                                   &MetaOperation_GetObjectNameDefault, &name),
              eMetaOp_Succeed);
    // The handle reports its name as the checksum text of the symbol, not as the readable
    // "wave.chore".
    EXPECT_EQ(name, String(Symbol("wave.chore").AsCrcText()));
    const int32_t reads = Doc::sReads.load();
    EXPECT_EQ(PerformMetaOperation(const_cast<Handle<Chore>*>(&handle), type, nullptr, eMetaOpLoadDependentResources,
                                   &MetaOpSkip, nullptr),
              eMetaOp_Succeed);
    // The test never fetches wave.chore itself, so the operation has to load it through the handle
    // before it can reach line.tdoc, the one document read counted here.
    EXPECT_EQ(Doc::sReads.load(), reads + 1);
}

// Voice lines held in memory under their names, each with the sound file
// named after its id present or not.
class ChoreSound : public ChoreOperations {
protected:
    void SetUp() override {
        ChoreOperations::SetUp();
        // Only 7.wav is written, and four bytes will do since its presence is what counts. The
        // line with id 8 therefore has no sound file.
        WriteFile("7.wav", {'R', 'I', 'F', 'F'});
        voiced.mId = 7;
        mute.mId = 8;
        // Indexing the map creates an empty handle under the name, and the registry call then
        // binds it to the fixture's own object.
        for (auto& [name, line] : {std::pair{"voiced.langres", &voiced}, std::pair{"mute.langres", &mute}})
            HandleObjectInfoRegistry::Get()->AddCachedObject(lines[name], Symbol(name), line,
                                                              GetMetaClassDescription<LanguageResource>(), true);
    }
    void TearDown() override {
        // The handles are released while the base fixture is still up, and before the voice lines
        // they name are destroyed with the fixture.
        lines.clear();
        ChoreOperations::TearDown();
    }

    // A resource bound to a voice line held in memory.
    ChoreResource& AddLine(Chore& chore, const char* name, std::vector<float> starts) {
        ChoreResource& resource = AddUnloaded(chore, name, GetMetaClassDescription<LanguageResource>(), true);
        // Replaces the binding by name with the held handle. The name must be one registered in
        // SetUp, as indexing the map with another would insert an empty handle.
        resource.mhObject = lines[name];
        // Each start becomes a block one second long: 4.0 gives a block from 4.0 to 5.0.
        for (float start : starts)
            resource.mBlocks.PushBack({start, start + 1.0f, false, 1.0f, false});
        return resource;
    }

    // The registry is given pointers to these two, so they belong to the fixture and outlast the
    // handles.
    LanguageResource voiced, mute;
    std::map<std::string, HandleBase> lines;
};

// Silence by the resource's declared type: voice lines by their sound,
// sounds never, sub-chores by their enabled resources other than cuts.
TEST_F(ChoreSound, SilenceGoesByTheResourceType) {
    {
        // One chore is saved three times with its state changed in between, so the three files
        // differ only in the enabled state and the flags of their single sound.
        Chore loud;
        AddUnloaded(loud, "7.wav", GetMetaClassDescription<SoundData>(), true);
        WriteFile("loud.chore", WriteObject(loud));
        loud.GetResource(0)->mbEnabled = false;
        WriteFile("disabled.chore", WriteObject(loud));
        // Enabled again, so that the cut flag alone can make the next file silent.
        loud.GetResource(0)->mbEnabled = true;
        loud.GetResource(0)->mFlags.mFlags = ChoreResource::eFlag_Cut;
        WriteFile("cut.chore", WriteObject(loud));
        Chore quiet;
        AddUnloaded(quiet, "a.tdoc", DocType(), true);
        AddUnloaded(quiet, "quiet.chore", GetMetaClassDescription<Chore>(), true);   // reaches itself
        WriteFile("quiet.chore", WriteObject(quiet));
    }
    // Absent files differ by type: an absent voice line or sound is not silent, while an absent
    // chore is.
    const struct {
        const char* name;
        MetaClassDescription* type;
        bool silent;
    } cases[] = {
        {"voiced.langres", GetMetaClassDescription<LanguageResource>(), false},
        {"mute.langres", GetMetaClassDescription<LanguageResource>(), true},
        {"absent.langres", GetMetaClassDescription<LanguageResource>(), false},
        {"7.wav", GetMetaClassDescription<SoundData>(), false},
        {"absent.wav", GetMetaClassDescription<SoundData>(), false},
        {"absent.snd", GetMetaClassDescription<SoundEventData>(), false},
        {"a.tdoc", DocType(), true},
        {"loud.chore", GetMetaClassDescription<Chore>(), false},
        {"disabled.chore", GetMetaClassDescription<Chore>(), true},
        {"cut.chore", GetMetaClassDescription<Chore>(), true},
        {"quiet.chore", GetMetaClassDescription<Chore>(), true},
        {"absent.chore", GetMetaClassDescription<Chore>(), true},
    };
    for (const auto& c : cases) {
        Chore chore;
        ChoreResource& resource = AddUnloaded(chore, c.name, c.type, true);
        // Testing with count avoids inserting an empty handle for names that are not held, such as
        // absent.langres.
        if (lines.count(c.name))
            resource.mhObject = lines[c.name];
        EXPECT_EQ(resource.IsSilent(), c.silent) << c.name;
        // The chore has this one enabled resource and no cut flag on it, so its answer must match
        // the resource's own.
        EXPECT_EQ(chore.IsSilent(), c.silent) << c.name;
    }
}

// The search takes the time by reference and moves it to the start it found. With none left it
// returns null and leaves the time alone: 6.5 stays 6.5.
TEST_F(ChoreSound, NextLanguageResourceIsTheNearestStartAtOrAfter) {
    Chore chore;
    AddLine(chore, "voiced.langres", {1.0f, 4.0f});
    // A decoy at index 1: its block starts at 2.0, nearer to 1.5 than any voice line held in
    // memory, but its type is not a voice line.
    ChoreResource& other = AddUnloaded(chore, "a.tdoc", DocType(), true);
    other.mBlocks.PushBack({2.0f, 3.0f, false, 1.0f, false});
    AddLine(chore, "mute.langres", {4.0f, 6.0f});
    // Index 3 is of the right type but names nothing that can be loaded. From 1.5 its start at 2.0
    // is passed over, and the lines at indices 0 and 2 tie at 4.0.
    AddUnloaded(chore, "absent.langres", GetMetaClassDescription<LanguageResource>(), true)
        .mBlocks.PushBack({2.0f, 3.0f, false, 1.0f, false});
    const struct {
        float time;
        int32_t index;   // -1: none
        float moved;
    } cases[] = {
        {0.0f, 0, 1.0f}, {1.0f, 0, 1.0f}, {1.5f, 2, 4.0f},   // a tie goes to the later resource
        {5.0f, 2, 6.0f}, {6.5f, -1, 6.5f},
    };
    for (const auto& c : cases) {
        float time = c.time;
        EXPECT_EQ(chore.FindNextLanguageResource(time), c.index < 0 ? nullptr : chore.GetResource(c.index)) << c.time;
        EXPECT_EQ(time, c.moved) << c.time;
    }
}

TEST_F(ChoreOperations, EnabledRuleIsMadeOnceAndFlagged) {
    ChoreResource resource;
    // This has to be asked first, because GetEnabledRule makes the rule when there is none.
    EXPECT_FALSE(resource.HasEnabledRule());
    Rule* const rule = resource.GetEnabledRule();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(resource.HasEnabledRule());
    // The mask lets the rule carry further flags, but every bit of kRuleFlags must be set.
    EXPECT_EQ(rule->mFlags.mFlags & ChoreAgent::kRuleFlags, ChoreAgent::kRuleFlags);
    EXPECT_EQ(resource.GetEnabledRule(), rule);
}

// The clip filter is read only from a resource flagged for it.
TEST_F(ChoreOperations, ClipFilterNeedsTheResourceFlag) {
    ChoreResource resource;
    PerAgentClipResourceFilter filter;
    filter.mbExclusiveMode = true;
    ASSERT_TRUE(resource.mResourceProperties.SetKeyValue(SoundKeys::kChoreClipResourceFilter, filter));
    // The property is already stored at this point, so the null result comes from the missing flag
    // alone.
    EXPECT_EQ(resource.GetClipResourceFilter(), nullptr);
    resource.mFlags.mFlags |= ChoreResource::eFlag_ClipFilter;
    ASSERT_NE(resource.GetClipResourceFilter(), nullptr);
    EXPECT_TRUE(resource.GetClipResourceFilter()->mbExclusiveMode);
}

// A filter made from agent names to resource names, in either key order,
// then asked about agents and resources.
TEST_F(ChoreOperations, ClipFilterFromNameSets) {
    using Source = std::vector<std::pair<const char*, std::vector<const char*>>>;
    struct Query {
        const char* agent;
        const char* resource;
        bool agentPasses, resourcePasses;
    };
    struct Case {
        Source source;
        std::vector<const char*> excluded;
        std::vector<Query> queries;
    };
    const char* const all = SoundKeys::kChoreClipFilterAll.c_str();
    // Agent names match without regard to case. In the first row "GUARD" passes but "run" is not
    // in its set, and "sailor", named nowhere, fails both questions.
    const Case cases[] = {
        {{{"Guard", {"wave", "walk"}}},
         {},
         {{"guard", "wave", true, true}, {"GUARD", "run", true, false}, {"sailor", "wave", false, false}}},
        {{{"guard", {all}}}, {}, {{"Guard", "anything", true, true}, {"sailor", "wave", false, false}}},
        // the last key in order sets the mode: "chore clip filter all" sorts before "guard"...
        {{{"chore clip filter all", {}}, {"guard", {"wave"}}},
         {},
         {{"guard", "walk", true, false}, {"sailor", "wave", false, false}}},
        // ...and after "Ann"
        {{{"Ann", {"wave"}}, {"chore clip filter all", {}}},
         {"sailor"},
         {{"ann", "walk", true, false}, {"bob", "walk", true, true}, {"Sailor", "wave", false, false}}},
    };
    for (const Case& c : cases) {
        // The same names go into two map types that differ in how they order keys, and both must
        // lead to the same answers.
        Map<String, Set<Symbol>> ordered;
        Map<String, Set<Symbol>, StringCompareCaseInsensitive> noCase;
        for (const auto& [agent, names] : c.source)
            for (const char* name : names) {
                ordered[String(agent)].insert(Symbol(name));
                noCase[String(agent)].insert(Symbol(name));
            }
        // The loop above adds nothing for an agent with no names. Indexing the maps here still
        // creates the key with an empty set, which the mode rows depend on.
        for (const auto& [agent, names] : c.source)
            if (names.empty()) {
                ordered[String(agent)];
                noCase[String(agent)];
            }
        const MetaConvertFromRecord records[] = {
            {&ordered, GetMetaClassDescription<Map<String, Set<Symbol>>>()},
            {&noCase, GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>()},
        };
        for (const MetaConvertFromRecord& record : records) {
            // Each map gets a fresh filter, with its exclusions put in before the conversion, so
            // they have to survive it.
            PerAgentClipResourceFilter filter;
            for (const char* agent : c.excluded)
                filter.mExcludedAgents.insert(String(agent));
            // The table is const and the operation takes a mutable pointer, so it gets a copy.
            MetaConvertFromRecord from = record;
            ASSERT_EQ(PerformMetaOperation(&filter, GetMetaClassDescription<PerAgentClipResourceFilter>(), nullptr,
                                           eMetaOpConvertFrom, &MetaOperation_ConvertFrom, &from),
                      eMetaOp_Succeed);
            for (const Query& q : c.queries) {
                EXPECT_EQ(filter.AcceptsAgent(String(q.agent)), q.agentPasses) << q.agent;
                EXPECT_EQ(filter.AcceptsResource(String(q.agent), Symbol(q.resource)), q.resourcePasses)
                    << q.agent << " " << q.resource;
            }
        }
    }
    // Anything else goes through the general conversion and fails.
    PerAgentClipResourceFilter filter;
    int32_t number = 3;
    MetaConvertFromRecord from{&number, GetMetaClassDescription<int32_t>()};
    EXPECT_NE(PerformMetaOperation(&filter, GetMetaClassDescription<PerAgentClipResourceFilter>(), nullptr,
                                   eMetaOpConvertFrom, &MetaOperation_ConvertFrom, &from),
              eMetaOp_Succeed);
}

} // namespace
