/*
 * Tests the set that holds a scene's particle emitters, affectors, VFX groups, buckets and
 * affector groups. Objects enter its lists by attaching and leave by detaching, by moving to
 * another set or by being destroyed. Buckets are looked up by key and affector groups by name, and
 * the set makes and frees both. Update advances the emitters, rebuilds dirty affector groups and
 * drops buckets that stayed idle too long, while the idle time itself is gathered in the buckets'
 * render slot. The order of Update and Render therefore decides when a bucket goes.
 */
#include "GameEngine/particles/SceneParticleSet.h"

#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The set never looks at its scene: any address stands for one.
Scene* const kScene = reinterpret_cast<Scene*>(uintptr_t(0x1000));

// A frame as the renderer runs it: the set's update, then every bucket's
// render slot (here without views), where empty buckets gather idle time.
void RunFrame(SceneParticleSet& set, float frameTime) {
    // The update judges the idle time of earlier frames, and what a bucket gathers below is first
    // seen by the next frame's update. Buckets are dropped in the update, so the loop walks a list
    // that stays as it is.
    set.Update(frameTime);
    for (ParticleBucket* const bucket : set.GetBuckets())
        bucket->Render(RenderObjectFrameContext(), RenderObjectViews());
}

class SceneParticleSetTest : public testing::Test {
protected:
    // The handle registry, its services and the null record are set up before the node and the set
    // are made. If the registry fails to initialize, gtest skips the test body but still calls
    // TearDown, where resetting the empty pointers does no harm.
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpNode = Node::Create();
        mpSet = std::make_unique<SceneParticleSet>(kScene);
    }
    // The set goes first, while the node and the handle registry still exist. Objects local to a
    // test body are already destroyed by now, so those attached to mpSet have left it.
    void TearDown() override {
        mpSet.reset();
        mpNode = nullptr;
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }

    // Each call builds a separate handle, so two calls with one name give two handles to the same
    // address. All of them are made with PropertySet's description, those later turned into sprite
    // handles included.
    static HandleBase HandleTo(const char* name) {
        HandleBase handle;
        handle.SetObject(ResourceAddress::ConstructFromSymbol(Symbol(name)), GetMetaClassDescription<PropertySet>());
        return handle;
    }

    template <class T>
    static bool HasNoLinks(const T& object) {
        // Looks at the links in the object itself, so a removal that corrected the list's count
        // but left the object pointing at old neighbours would be caught.
        return object.ListNode<T, 0>::mpPrev == nullptr && object.ListNode<T, 0>::mpNext == nullptr;
    }

    Ptr<Node> mpNode;
    std::unique_ptr<SceneParticleSet> mpSet;
};

// Two emitters share a bucket exactly when their keys are equal: every
// field exactly, the pivot within its epsilon, handles by what they name,
// Symbols by value.
TEST_F(SceneParticleSetTest, EmittersShareABucketWhenTheirKeysAreEqual) {
    // The rows below capture the state and the owner by reference, so both have to outlive the
    // loop. The owner is never attached; the key takes only its address.
    const Ptr<ParticleEmitterState> state = ParticleEmitterState::Create();
    const ParticleEmitter owner;
    // Each row changes one field of a copy of the base key. The pivot rows bracket the tolerance:
    // 0.0005 still shares and 0.002 does not. The alpha reference has no tolerance, so 0.50001
    // against 0.5 already separates the keys.
    const struct {
        const char* mpWhat;
        std::function<void(ParticleBucketKey&)> mChange;
        bool mbShared;
    } cases[] = {
        {"nothing", [](ParticleBucketKey&) {}, true},
        {"local-space state", [&](ParticleBucketKey& k) { k.mpLocalSpaceState = state; }, false},
        {"chain owner", [&](ParticleBucketKey& k) { k.mpChainOwner = &owner; }, false},
        {"quality level", [](ParticleBucketKey& k) { k.mQualityLevel = 3; }, false},
        {"sort mode", [](ParticleBucketKey& k) { k.mSortMode = 1; }, false},
        {"geometry", [](ParticleBucketKey& k) { k.mGeometryType = 2; }, false},
        {"pivot x by 0.0005", [](ParticleBucketKey& k) { k.mPivotX += 0.0005f; }, true},
        {"pivot y by -0.0005", [](ParticleBucketKey& k) { k.mPivotY -= 0.0005f; }, true},
        {"pivot x by 0.002", [](ParticleBucketKey& k) { k.mPivotX += 0.002f; }, false},
        {"render layer", [](ParticleBucketKey& k) { k.mRenderLayer = -1; }, false},
        {"alpha reference, by a little", [](ParticleBucketKey& k) { k.mAlphaRef = 0.50001f; }, false},
        {"alpha mode", [](ParticleBucketKey& k) { k.mAlphaMode = 5; }, false},
        {"properties", [](ParticleBucketKey& k) { k.mhProperties = Handle<ParticleProperties>(HandleTo("ash.particle")); },
         false},
        {"same sprite, other handle",
         [](ParticleBucketKey& k) { k.mhSprite = Handle<ParticleSprite>(HandleTo("spark.sprite")); }, true},
        {"sprite", [](ParticleBucketKey& k) { k.mhSprite.Clear(); }, false},
        {"lighting group", [](ParticleBucketKey& k) { k.mLightingGroup = Symbol("other"); }, false},
        {"lighting group in other case", [](ParticleBucketKey& k) { k.mLightingGroup = Symbol("KEY"); }, true},
        {"particle group", [](ParticleBucketKey& k) { k.mParticleGroup = Symbol(); }, false},
        {"face direction", [](ParticleBucketKey& k) { k.mbFaceDirection = 1; }, false},
        {"smooth animation", [](ParticleBucketKey& k) { k.mbSmoothAnimation = 1; }, false},
        {"low resolution", [](ParticleBucketKey& k) { k.mbLowResolution = 1; }, false},
        {"soft depth test", [](ParticleBucketKey& k) { k.mbSoftDepthTest = 1; }, false},
        {"force linear depth write", [](ParticleBucketKey& k) { k.mbForceLinearDepthWrite = 1; }, false},
        {"depth test", [](ParticleBucketKey& k) { k.mbDepthTest = 0; }, false},
    };
    // The fields that rows clear must hold something here, or clearing them would change nothing:
    // the sprite is emptied in one row and the particle group in another. The lighting group is
    // lower case so that the row with "KEY" differs in case alone.
    ParticleBucketKey base;
    base.mAlphaRef = 0.5f;
    base.mPivotX = 0.25f;
    base.mPivotY = 0.75f;
    base.mhProperties = Handle<ParticleProperties>(HandleTo("spark.particle"));
    base.mhSprite = Handle<ParticleSprite>(HandleTo("spark.sprite"));
    base.mLightingGroup = Symbol("key");
    base.mParticleGroup = Symbol("sparks");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ParticleBucketKey changed = base;
        c.mChange(changed);
        // Equality is checked from both sides, so it cannot depend on which key is on the left.
        EXPECT_EQ(c.mbShared, base == changed);
        EXPECT_EQ(c.mbShared, changed == base);

        // The set hands out one bucket per distinct key.
        SceneParticleSet set(kScene);
        // A new set for each row keeps buckets of earlier rows out of the count. The first request
        // makes a bucket, and the second must either find it or make another.
        ParticleBucket* const first = set.GetBucket(base);
        EXPECT_EQ(c.mbShared, first == set.GetBucket(changed));
        EXPECT_EQ(c.mbShared ? 1u : 2u, set.GetBuckets().GetCount());
    }
}

// Follows objects through attach, detach, a move and destruction, checking both sides each time:
// the set's lists, and the object's own node, set and links.
TEST_F(SceneParticleSetTest, ObjectsRegisterOnAttachAndLeaveOnDetach) {
    ParticleEmitter emitter;
    ParticleAffector affector;
    VfxGroup group;
    emitter.Attach(mpNode.Get(), mpSet.get());
    affector.Attach(mpNode.Get(), mpSet.get());
    group.Attach(mpNode.Get(), mpSet.get());
    EXPECT_EQ(1u, mpSet->GetEmitters().GetCount());
    EXPECT_EQ(1u, mpSet->GetAffectors().GetCount());
    EXPECT_EQ(1u, mpSet->GetVfxGroups().GetCount());
    EXPECT_EQ(mpNode.Get(), emitter.GetNode());
    EXPECT_EQ(mpSet.get(), group.GetParticleSet());

    // Each appends at the end.
    ParticleEmitter later;
    // A null node is accepted; the emitter is registered all the same.
    later.Attach(nullptr, mpSet.get());
    EXPECT_EQ(&emitter, mpSet->GetEmitters().GetHead());
    EXPECT_EQ(&later, mpSet->GetEmitters().GetTail());

    emitter.Detach();
    affector.Detach();
    group.Detach();
    // The one left is the later emitter, which was the tail and is now the head as well.
    EXPECT_EQ(1u, mpSet->GetEmitters().GetCount());
    EXPECT_EQ(0u, mpSet->GetAffectors().GetCount());
    EXPECT_EQ(0u, mpSet->GetVfxGroups().GetCount());
    EXPECT_EQ(nullptr, emitter.GetNode());
    EXPECT_EQ(nullptr, affector.GetParticleSet());
    EXPECT_TRUE(HasNoLinks<ParticleEmitter>(emitter));

    // Detaching again, or removing what is not listed, changes nothing.
    emitter.Detach();
    // The emitter and the affector have already left, so these calls find nothing to remove and
    // must not disturb the later emitter.
    mpSet->RemoveEmitter(&emitter);
    mpSet->RemoveAffector(&affector);
    EXPECT_EQ(&later, mpSet->GetEmitters().GetHead());
    EXPECT_EQ(1u, mpSet->GetEmitters().GetCount());

    // Moving to another set leaves the first; dying leaves the set.
    SceneParticleSet other(kScene);
    // There is no Detach first: attaching to another set takes the emitter out of the old one.
    // This set is declared after the emitter, so it is destroyed first, with the emitter still
    // registered in it.
    later.Attach(nullptr, &other);
    EXPECT_EQ(0u, mpSet->GetEmitters().GetCount());
    {
        // The inner scope ends the group's life while the set lives on, so its destructor has to
        // take it off the list.
        VfxGroup shortLived;
        shortLived.Attach(nullptr, &other);
        EXPECT_EQ(1u, other.GetVfxGroups().GetCount());
    }
    EXPECT_EQ(0u, other.GetVfxGroups().GetCount());
}

// A bucket gathers idle time in its render slot while it holds no particle;
// it goes at the first update that finds no emitter in it and more than 5 idle seconds.
TEST_F(SceneParticleSetTest, AnUnusedBucketGoesOnceIdleLongerThanFiveSeconds) {
    // In the row with step 1, the updates after the emitter left find 1, 2, 3, 4 and 5 idle
    // seconds. Five is not more than five, so the fifth update still keeps the bucket; it then
    // ages to 6 and the sixth update deletes it.
    const struct {
        float mStep;
        int32_t mUpdatesWithEmitter;
        int32_t mUpdatesKept;  // updates after the emitter left that still keep it
    } cases[] = {
        {2.0f, 1, 2},   // idle 2; then 4, 6 (kept: checked before it ages), the third deletes
        {2.5f, 1, 2},   // idle 2.5; then 5.0, 7.5 (kept), the third deletes
        {1.0f, 1, 5},
        {2.0f, 4, 0},   // idle 8 with the emitter still in: the first update without it deletes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mStep << " " << c.mUpdatesWithEmitter);
        // An emitter counts itself in and out as it takes and gives back its bucket.
        SceneParticleSet set(kScene);
        // The reference is taken before the first frame, so no update sees the bucket without an
        // emitter until it is released.
        set.GetBucket(ParticleBucketKey())->AddEmitterRef();
        for (int32_t update = 0; update < c.mUpdatesWithEmitter; ++update)
            RunFrame(set, c.mStep);
        ASSERT_EQ(1u, set.GetBuckets().GetCount()) << "an emitter keeps its bucket";
        // The set holds just this bucket, so the head is the one the reference was taken on.
        set.GetBuckets().GetHead()->ReleaseEmitterRef();
        for (int32_t update = 0; update < c.mUpdatesKept; ++update) {
            RunFrame(set, c.mStep);
            ASSERT_EQ(1u, set.GetBuckets().GetCount()) << "after update " << update + 1;
        }
        // One frame more than the row allows: this update must be the one that deletes the bucket.
        RunFrame(set, c.mStep);
        EXPECT_EQ(0u, set.GetBuckets().GetCount());
    }
}

TEST_F(SceneParticleSetTest, AnEmitterThatComesBackSoonFindsItsBucket) {
    const ParticleBucketKey key;
    ParticleBucket* const bucket = mpSet->GetBucket(key);
    bucket->AddEmitterRef();
    RunFrame(*mpSet, 0.1f);
    bucket->ReleaseEmitterRef();
    RunFrame(*mpSet, 2.0f);
    RunFrame(*mpSet, 2.0f);
    // 0.1 seconds gathered while the emitter still held the bucket, then twice 2. That is below 5,
    // so the same bucket is handed out again.
    EXPECT_FLOAT_EQ(4.1f, bucket->GetIdleTime());
    EXPECT_EQ(bucket, mpSet->GetBucket(key));
    bucket->AddEmitterRef();
    // The update comes before the render slot, so these 4 seconds are added only after the bucket
    // was checked.
    RunFrame(*mpSet, 4.0f);
    EXPECT_EQ(1u, mpSet->GetBuckets().GetCount());
    bucket->ReleaseEmitterRef();
}

TEST_F(SceneParticleSetTest, AffectorGroupsAreFoundByNameAndMadeOnRequest) {
    const Symbol wind("wind");
    const Symbol walls("walls");
    // With false the search only looks: it returns null for an unknown name and leaves the list
    // empty.
    EXPECT_EQ(nullptr, mpSet->FindAffectorGroup(wind, false));
    EXPECT_EQ(0u, mpSet->GetAffectorGroups().GetCount());

    ParticleAffectorGroup* const windGroup = mpSet->FindAffectorGroup(wind, true);
    ASSERT_NE(windGroup, nullptr);
    EXPECT_EQ(wind, windGroup->GetName());
    EXPECT_EQ(mpSet.get(), windGroup->GetParticleSet());
    ParticleAffectorGroup* const wallGroup = mpSet->FindAffectorGroup(walls, true);
    // New groups go to the front of the list, whereas attached emitters are appended at its end.
    EXPECT_EQ(wallGroup, mpSet->GetAffectorGroups().GetHead()) << "a new group goes first";
    // Asking with true does not always make a group. Symbols match without regard to case, so the
    // existing one comes back and the count stays at 2.
    EXPECT_EQ(windGroup, mpSet->FindAffectorGroup(Symbol("WIND"), true));
    EXPECT_EQ(2u, mpSet->GetAffectorGroups().GetCount());

    mpSet->RemoveAffectorGroup(wind);
    // A name without a group is ignored, so the walls group is the one that remains.
    mpSet->RemoveAffectorGroup(Symbol("none"));
    EXPECT_EQ(nullptr, mpSet->FindAffectorGroup(wind, false));
    EXPECT_EQ(1u, mpSet->GetAffectorGroups().GetCount());
}

TEST_F(SceneParticleSetTest, AffectorsJoinTheGroupsTheyName) {
    ParticleAffector affector;
    // The names are set before there is a set to look in, so the groups are made only when the
    // affector attaches.
    affector.SetGroupNames({Symbol("wind"), Symbol("rain"), Symbol("Wind")});
    EXPECT_EQ(2u, affector.GetGroupNames().size()) << "a name repeated in another case counts once";
    affector.Attach(mpNode.Get(), mpSet.get());
    for (const char* name : {"wind", "rain"}) {
        // Searching with false makes no group, so finding one shows that attaching made it.
        ParticleAffectorGroup* const group = mpSet->FindAffectorGroup(Symbol(name), false);
        ASSERT_NE(group, nullptr) << name;
        EXPECT_EQ(std::vector<ParticleAffector*>{&affector}, group->GetAffectors()) << name;
    }

    // Renaming moves it; the old group stays, empty.
    affector.SetGroupNames({Symbol("snow")});
    // The group is used without a null check, so this line also relies on the emptied group still
    // being in the set.
    EXPECT_TRUE(mpSet->FindAffectorGroup(Symbol("wind"), false)->GetAffectors().empty());
    // Renaming an attached affector makes the missing group at once, with no update between.
    EXPECT_EQ(1u, mpSet->FindAffectorGroup(Symbol("snow"), false)->GetAffectors().size());

    affector.Detach();
    EXPECT_TRUE(mpSet->FindAffectorGroup(Symbol("snow"), false)->GetAffectors().empty());
}

// The groups' arrays follow their enabled affectors, rebuilt in the update
// that saw an affector change or move.
TEST_F(SceneParticleSetTest, DirtyGroupsRebuildWhatTheirAffectorsAddUpTo) {
    const Symbol name("field");
    // The nodes are declared before the affectors, so they are destroyed after them and outlive
    // their attachments.
    Ptr<Node> nodes[4] = {Node::Create(), Node::Create(), Node::Create(), Node::Create()};
    ParticleAffector affectors[4];
    using Type = EnumParticleAffectorType;
    const int32_t types[4] = {Type::eParticleAffector_Force, Type::eParticleAffector_Force,
                              Type::eParticleAffector_Attractor, Type::eParticleAffector_KillPlane};
    for (int32_t i = 0; i < 4; ++i) {
        // Both strengths are set for every type and run from 1 to 4 with the index, and the node's
        // x equals the index. The results below therefore show which affector they came from.
        ParticleAffectorSettings settings;
        settings.mType = types[i];
        settings.mForceStrength = float(i + 1);
        settings.mAttractorStrength = float(i + 1);
        affectors[i].SetSettings(settings);
        affectors[i].SetGroupNames({name});
        nodes[i]->SetLocalPosition(Vector3(float(i), 0.0f, 0.0f));
        affectors[i].Attach(nodes[i].Get(), mpSet.get());
    }
    ParticleAffectorGroup* const group = mpSet->FindAffectorGroup(name, false);
    ASSERT_NE(group, nullptr);
    // The update rebuilds the group and clears its dirty mark; the arrays are read only after it.
    mpSet->Update(0.1f);
    EXPECT_FALSE(group->IsDirty());
    // Both forces point along +Z.
    EXPECT_EQ(Vector3(0.0f, 0.0f, 3.0f), group->GetForce());
    ASSERT_EQ(1u, group->GetAttractors().size());
    // The attractor is affector 2, so its x is 2 and its strength 3.
    EXPECT_EQ(Vector3(2.0f, 0.0f, 0.0f), group->GetAttractors()[0].mPosition);
    EXPECT_EQ(3.0f, group->GetAttractors()[0].mStrength);
    ASSERT_EQ(1u, group->GetKillPlanes().size());
    // Facing away from the affector's +Z.
    EXPECT_EQ(-1.0f, group->GetKillPlanes()[0].mNormal.z);
    EXPECT_TRUE(group->GetCollisionPlanes().empty());

    // A moved node and a disabled force reach the group in the next update.
    nodes[2]->SetLocalPosition(Vector3(0.0f, 5.0f, 0.0f));
    // With the force of strength 2 switched off, only the force of strength 1 is left in the sum.
    affectors[1].SetEnabled(false);
    mpSet->Update(0.1f);
    EXPECT_EQ(Vector3(0.0f, 0.0f, 1.0f), group->GetForce());
    EXPECT_EQ(Vector3(0.0f, 5.0f, 0.0f), group->GetAttractors()[0].mPosition);

    // Nothing changed: the group keeps its arrays and stays clean.
    mpSet->Update(0.1f);
    EXPECT_FALSE(group->IsDirty());
    // Changing the type alone must dirty the group: the same affector leaves the kill planes and
    // turns up among the collision planes.
    affectors[3].SetType(Type::eParticleAffector_CollisionPlane);
    mpSet->Update(0.1f);
    EXPECT_TRUE(group->GetKillPlanes().empty());
    EXPECT_EQ(1u, group->GetCollisionPlanes().size());
}

TEST_F(SceneParticleSetTest, EmittersHearTheirNodeMove) {
    ParticleEmitter emitter;
    emitter.AttachTo(mpNode.Get(), mpSet.get(), nullptr, nullptr);
    // The update leaves the transform clean, so the dirty mark checked at the end can only come
    // from the move.
    mpSet->Update(0.1f);
    EXPECT_FALSE(emitter.IsTransformDirty());
    // The result is not used; the global transform is asked for once before the node moves.
    mpNode->GetGlobalTransform();
    mpNode->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(emitter.IsTransformDirty());
}

// A VFX group keeps no clock of its own; the scene tests show it
// re-triggering its emitters in its scene's updates.
TEST_F(SceneParticleSetTest, EveryObjectAdvancesOncePerUpdate) {
    ParticleEmitter emitters[2];
    VfxGroup groups[2];
    for (int32_t i = 0; i < 2; ++i) {
        // Neither kind of object needs a node to be registered.
        emitters[i].AttachTo(nullptr, mpSet.get(), nullptr, nullptr);
        groups[i].Attach(nullptr, mpSet.get());
    }
    mpSet->Update(0.25f);
    mpSet->Update(0.5f);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(0.75f, emitters[i].GetTime());
}

TEST_F(SceneParticleSetTest, ClearingDetachesEverythingAndFreesBucketsAndGroups) {
    ParticleEmitter emitters[3];
    ParticleAffector affector;
    VfxGroup group;
    affector.SetGroupNames({Symbol("wind")});
    for (ParticleEmitter& emitter : emitters)
        emitter.Attach(mpNode.Get(), mpSet.get());
    affector.Attach(mpNode.Get(), mpSet.get());
    group.Attach(mpNode.Get(), mpSet.get());
    // The reference is never released, so the bucket still counts an emitter when the set is
    // cleared and must go all the same.
    mpSet->GetBucket(ParticleBucketKey())->AddEmitterRef();
    mpSet->Update(0.1f);
    ASSERT_EQ(1u, mpSet->GetBuckets().GetCount());

    // Clear detaches the emitters, the affector and the group without deleting them, as they
    // belong to the test. Buckets and affector groups belong to the set and are freed.
    mpSet->Clear();
    EXPECT_EQ(nullptr, mpSet->GetScene());
    EXPECT_TRUE(mpSet->GetEmitters().IsEmpty());
    EXPECT_TRUE(mpSet->GetAffectors().IsEmpty());
    EXPECT_TRUE(mpSet->GetVfxGroups().IsEmpty());
    EXPECT_TRUE(mpSet->GetBuckets().IsEmpty());
    EXPECT_TRUE(mpSet->GetAffectorGroups().IsEmpty());
    // The emitters outlive their registration, so none may keep a pointer to the set, a bucket,
    // the node or a neighbour in the list.
    for (const ParticleEmitter& emitter : emitters) {
        EXPECT_EQ(nullptr, emitter.GetParticleSet());
        EXPECT_EQ(nullptr, emitter.GetBucket());
        EXPECT_EQ(nullptr, emitter.GetNode());
        EXPECT_TRUE(HasNoLinks<ParticleEmitter>(emitter));
    }
    EXPECT_EQ(nullptr, affector.GetParticleSet());
    EXPECT_TRUE(HasNoLinks<ParticleAffector>(affector));
    EXPECT_EQ(nullptr, group.GetNode());
}

} // namespace
