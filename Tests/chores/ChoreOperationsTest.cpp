// A chore's own meta operations over real resource files: loading what its
// resources refer to, its checksum, collecting sub-objects, the float pass;
// and chore handles set from text.

#include "../handles/HandleTestSupport.h"

#include "GameEngine/chores/Chore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace HandleTest;

namespace {

class ChoreOperations : public HandleFixture {
protected:
    // A resource bound to the named file without loading it.
    static ChoreResource& AddUnloaded(Chore& chore, const char* name, MetaClassDescription* type, bool enabled) {
        chore.mPtrResources.push_back(std::make_unique<ChoreResource>());
        ChoreResource& resource = *chore.mPtrResources.back();
        resource.SetChore(&chore);
        resource.mResName = Symbol(name);
        resource.mhObject.SetObject(ResourceAddress::ConstructFromSymbol(Symbol(name)), type);
        resource.mbEnabled = enabled;
        chore.mNumResources = chore.GetNumResources();
        return resource;
    }

    static bool Loaded(const char* name) {
        const String text(name);
        MetaClassDescription* const type =
            text.GetExtension() == String("chore") ? GetMetaClassDescription<Chore>() : DocType();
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
        Chore inner;
        AddUnloaded(inner, "deep.tdoc", DocType(), true);
        WriteFile("inner.chore", WriteObject(inner));
        WriteDoc("deep.tdoc", 3, "deep");
        Chore self;
        AddUnloaded(self, "self.chore", GetMetaClassDescription<Chore>(), true);
        WriteFile("self.chore", WriteObject(self));
        Chore outer;
        AddUnloaded(outer, "line.tdoc", DocType(), true);
        AddUnloaded(outer, "unused.tdoc", DocType(), false);
        AddUnloaded(outer, "inner.chore", GetMetaClassDescription<Chore>(), true);
        AddUnloaded(outer, "self.chore", GetMetaClassDescription<Chore>(), true);
        WriteFile("outer.chore", WriteObject(outer));
    }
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
        EXPECT_EQ(Doc::sReads.load() - readsBefore, 2);
        EXPECT_EQ(outer.GetHandleObjectInfo()->GetLockCount(), locks);
        EXPECT_FALSE(outer->mbLoadingDependents);
    }
    EXPECT_EQ(DropUnreferencedRecords(), 0u);
}

// The checksum covers the members but those left out of it, then every
// resource and every agent.
TEST_F(ChoreOperations, ChecksumCoversResourcesAndAgents) {
    const auto checksum = [](Chore& chore) {
        MetaComputeChecksumRecord record{0, false};
        EXPECT_EQ(Run(chore, eMetaOpComputeChecksum, &record), eMetaOp_Succeed);
        return record.mCrc;
    };
    const auto build = [](Chore& chore) {
        chore.mName = "scene";
        chore.AddResource(Symbol("guard"), nullptr, Chore::eAdd_AgentResource);
        chore.AddAgent(String("guard"));
    };
    struct Case {
        const char* edit;
        void (*apply)(Chore&);
        bool changes;
    };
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
    MetaCollectObjectsRecord record{GetMetaClassDescription<ChoreResource::Block>(), &found,
                                    [](void* out, void* object, MetaClassDescription*) {
                                        static_cast<std::vector<void*>*>(out)->push_back(object);
                                    }};
    const int32_t index = chore.AddResource(Symbol("guard"), nullptr, Chore::eAdd_AgentResource);
    chore.GetResource(index)->mBlocks.PushBack({0.0f, 1.0f, false, 1.0f, false});
    chore.GetResource(index)->mBlocks.PushBack({1.0f, 2.0f, false, 1.0f, false});
    EXPECT_EQ(Run(chore, eMetaOpCollectObjects, &record), eMetaOp_Succeed);
    EXPECT_EQ(found, (std::vector<void*>{&chore.GetResource(index)->mBlocks[0],
                                         &chore.GetResource(index)->mBlocks[1]}));

    found.clear();
    record.mpTypeToCollect = GetMetaClassDescription<ChoreAgent::Attachment>();
    EXPECT_EQ(Run(chore, eMetaOpCollectObjects, &record), eMetaOp_Succeed);
    EXPECT_EQ(found, (std::vector<void*>{&chore.GetAgent(0)->mAttachment, &chore.GetAgent(1)->mAttachment}));

    float offset = 3.0f;
    EXPECT_EQ(Run(chore, eMetaOpFloatPass, &offset), eMetaOp_Succeed);
}

// Text without an extension names a chore file; other text is taken as it is.
TEST_F(ChoreOperations, HandleFromTextAddsTheChoreExtension) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"wave", "wave.chore"},
        {"wave.chore", "wave.chore"},
        {"walk.anm", "walk.anm"},
        {" (empty)", nullptr},
    };
    for (const auto& c : cases) {
        Handle<Chore> handle(Symbol("before.chore"));
        String text(c.text);
        EXPECT_EQ(PerformMetaOperation(&handle, GetMetaClassDescription<Handle<Chore>>(), nullptr, eMetaOpFromString,
                                       &MetaOperation_FromStringDefault, &text),
                  eMetaOp_Succeed)
            << c.text;
        EXPECT_EQ(handle.GetObjectName(), c.name ? Symbol(c.name) : Symbol()) << c.text;
    }
}

} // namespace
