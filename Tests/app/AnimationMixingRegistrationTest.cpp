// Start-up installs the mixing and value operations in their order, and a
// second registration changes nothing.

#include "EngineTestSupport.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/HandleMixer.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/app/AnimationMixingRegistration.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleComputedValue.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/net/EventStoragePage.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds the operations installed on the meta class descriptions to what mixing needs: their order,
// that a repeated registration leaves them alone, and that the mixers they create compute the
// right type. The helpers turn a description's linked operation records into a plain list, which
// one test compares by position and against a copy taken earlier. The handwritten handle names
// drive both that comparison and the check of each resource handle. Every test starts the engine
// before it looks anything up, and the last one follows two location values through a mixer to a
// blended result.
class AnimationMixingRegistration : public EngineTest::EngineFixture {};

// Every resource type whose handles mix, written out by hand so that the
// code's own list is held to it.
const char* const kMixerHandles[] = {
    "Handle<ActorAgentMapper>",
    "Handle<AgentMap>",
    "Handle<Animation>",
    "Handle<AnimOrChore>",
    "Handle<AudioData>",
    "Handle<BlendMode>",
    "Handle<Chore>",
    "Handle<D3DMesh>",
    "Handle<DialogResource>",
    "Handle<Dlg>",
    "Handle<EventStorage>",
    "Handle<Font>",
    "Handle<InputMapper>",
    "Handle<K3OverlayData>",
    "Handle<K3Texture>",
    "Handle<LanguageDatabase>",
    "Handle<LanguageResource>",
    "Handle<LightProbeData>",
    "Handle<LocomotionDB>",
    "Handle<ParticleProperties>",
    "Handle<ParticleSprite>",
    "Handle<PhonemeTable>",
    "Handle<PreloadPackage::RuntimeDataDialog>",
    "Handle<PreloadPackage::RuntimeDataScene>",
    "Handle<PropertySet>",
    "Handle<ResourceBundle>",
    "Handle<ResourceGroupInfo>",
    "Handle<Rule>",
    "Handle<Rules>",
    "Handle<SaveGame>",
    "Handle<Scene>",
    "Handle<Skeleton>",
    "Handle<SoundAmbience::AmbienceDefinition>",
    "Handle<SoundBusSnapshot::Snapshot>",
    "Handle<SoundBusSnapshot::SnapshotSuite>",
    "Handle<SoundData>",
    "Handle<SoundEventBankDummy>",
    "Handle<SoundEventData>",
    "Handle<SoundEventSnapshotData>",
    "Handle<SoundReverbDefinition>",
    "Handle<StyleGuide>",
    "Handle<StyleGuideRef>",
    "Handle<TransitionMap>",
    "Handle<VoiceData>",
    "Handle<WalkBoxes>",
};

// Copies the text into a std::string, so the result outlives the engine String that GetTypeName
// fills.
std::string NameOf(const MetaClassDescription* description) {
    String name;
    description->GetTypeName(name);
    return name.c_str();
}

// Gives null for a name that has no description, so callers check the result before they use it.
MetaClassDescription* Find(const char* name) { return FindMetaClassDescription(Symbol(name)); }

using OperationList = std::vector<std::pair<int32_t, MetaOperation>>;

// Lists id and function pairs from the head of the list, so the latest installation comes first.
// Comparing two such lists with == notices an added, removed or reordered record, and also an id
// whose function was replaced.
OperationList OperationsOf(const MetaClassDescription* description) {
    OperationList list;
    for (const MetaOperationDescription* record = description->mMetaOperationsList; record; record = record->mpNext)
        list.emplace_back(record->id, record->mpOpFn);
    return list;
}

// The operation lists link each installation at the head, so ids installed
// later stand nearer the head.
void ExpectInstalledInOrder(const MetaClassDescription* description, const std::vector<int32_t>& order) {
    const OperationList list = OperationsOf(description);
    // One past the last position, so the first id found passes wherever it stands. With five
    // records installed exactly in the given order, the ids are found at 4, 3, 2, 1 and 0, each
    // below the one before.
    int previous = int(list.size());
    for (const int32_t id : order) {
        int at = -1;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].first == id)
                at = int(i);
        // An operation the type does not have is skipped, so this helper proves order only, not
        // presence.
        if (at < 0)
            continue;
        EXPECT_LT(at, previous) << NameOf(description) << ": operation " << id << " installed too early";
        previous = at;
    }
}

TEST_F(AnimationMixingRegistration, StartupInstallsInOrderAndASecondRunChangesNothing) {
    ASSERT_TRUE(StartEngine());
    // Earliest installation first, which is the reverse of how the ids stand in the list.
    const std::vector<int32_t> order = {eMetaOpFourteen, eMetaOpCreateAnimationMixer, 12, eMetaOpComparison,
                                        eMetaOpArithmetic};
    ExpectInstalledInOrder(GetMetaClassDescription<float>(), order);
    ExpectInstalledInOrder(GetMetaClassDescription<int32_t>(), order);
    ExpectInstalledInOrder(GetMetaClassDescription<bool>(), order);
    ExpectInstalledInOrder(GetMetaClassDescription<String>(), order);

    // A mix of types: the four whose order was checked above, a few more numbers and a vector,
    // then every handle of the table.
    std::vector<MetaClassDescription*> described = {
        GetMetaClassDescription<float>(),   GetMetaClassDescription<int32_t>(), GetMetaClassDescription<bool>(),
        GetMetaClassDescription<String>(),  GetMetaClassDescription<uint32_t>(), GetMetaClassDescription<int8_t>(),
        GetMetaClassDescription<double>(), GetMetaClassDescription<Vector3>(),
    };
    for (const char* name : kMixerHandles)
        described.push_back(Find(name));
    std::vector<OperationList> before;
    for (MetaClassDescription* description : described) {
        // A handle name without a description must stop the test here, because OperationsOf reads
        // through the pointer.
        ASSERT_NE(description, nullptr);
        before.push_back(OperationsOf(description));
    }
    // StartEngine has already registered once, so this is the second run. The lists were copied
    // before it, and each is compared with the copy at the same index.
    RegisterAnimationMixingOperations();
    for (size_t i = 0; i < described.size(); ++i)
        EXPECT_EQ(OperationsOf(described[i]), before[i]) << NameOf(described[i]);
    // A type without a mixer yields null rather than some default mixer.
    EXPECT_EQ(CreateAnimationMixerForType(GetMetaClassDescription<uint32_t>(), nullptr), nullptr);
}

TEST_F(AnimationMixingRegistration, ResourceHandlesMixAndComputeThroughTheirDescriptions) {
    ASSERT_TRUE(StartEngine());
    for (const char* name : kMixerHandles) {
        SCOPED_TRACE(name);
        MetaClassDescription* const description = Find(name);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->GetOperation(eMetaOpCreateComputedValue), &MetaOperation_CreateHandleComputedValue);
        ASSERT_NE(description->GetOperation(eMetaOpCreateAnimationMixer), nullptr);
        auto* const mixer = static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(description, nullptr));
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->GetValueType(), description);
        // The mixer's own description is named after the handle, for example
        // "AnimationMixer<Handle<Font>>".
        EXPECT_EQ(NameOf(mixer->GetMetaClassDescription()), "AnimationMixer<" + std::string(name) + ">");
        // Any address other than null will do for the second argument: once it is given, no mixer
        // is made and null comes back, so there is nothing to delete.
        int existing = 0;
        EXPECT_EQ(CreateAnimationMixerForType(description, &existing), nullptr);
        // The checks since the mixer was made are EXPECTs, which do not leave the test, so this
        // line is reached even when one fails.
        delete mixer;
    }
    // The code's list holds nothing beyond the table.
#define HANDLE_NAME(X) "Handle<" #X ">",
    // The macro turns each listed type into a quoted handle name with a trailing comma, so Font
    // becomes "Handle<Font>", and the list expands into the braces.
    for (const char* const listed : {ENGINE_HANDLE_MIXER_TYPES(HANDLE_NAME)}) {
        // Names are matched by the description they lead to. The loop above has shown that every
        // table entry has one, so a listed name without a description matches nothing and fails.
        EXPECT_TRUE(std::any_of(std::begin(kMixerHandles), std::end(kMixerHandles),
                                [&](const char* handle) { return Find(handle) == Find(listed); }))
            << listed << " mixes but is not in the table";
    }
#undef HANDLE_NAME
#define HANDLE_DESCRIPTION(X) GetMetaClassDescription<Handle<X>>(),
    // These handles are reached by type, not by name, and may be computed but must have no mixer
    // operation.
    MetaClassDescription* const computedOnly[] = {ENGINE_HANDLE_COMPUTED_ONLY_TYPES(HANDLE_DESCRIPTION)};
#undef HANDLE_DESCRIPTION
    for (MetaClassDescription* const description : computedOnly) {
        SCOPED_TRACE(NameOf(description));
        EXPECT_EQ(description->GetOperation(eMetaOpCreateComputedValue), &MetaOperation_CreateHandleComputedValue);
        EXPECT_EQ(description->GetOperation(eMetaOpCreateAnimationMixer), nullptr);
    }
}

// Operation 7 of every value type with a mixer makes one computing that type.
TEST_F(AnimationMixingRegistration, EveryValueTypeMakesItsMixer) {
    ASSERT_TRUE(StartEngine());
    MetaClassDescription* const types[] = {
        GetMetaClassDescription<Vector3>(),           GetMetaClassDescription<Quaternion>(),
        GetMetaClassDescription<Transform>(),         GetMetaClassDescription<float>(),
        GetMetaClassDescription<int32_t>(),           GetMetaClassDescription<bool>(),
        GetMetaClassDescription<String>(),            GetMetaClassDescription<Symbol>(),
        GetMetaClassDescription<Color>(),             GetMetaClassDescription<AnimOrChore>(),
        GetMetaClassDescription<PhonemeKey>(),        GetMetaClassDescription<Polar>(),
        GetMetaClassDescription<SkeletonPose>(),      GetMetaClassDescription<SoundEventName<0>>(),
        GetMetaClassDescription<SoundEventName<2>>(), GetMetaClassDescription<SoundEventName<1>>(),
        GetMetaClassDescription<LocationInfo>(),
    };
    for (MetaClassDescription* type : types) {
        SCOPED_TRACE(NameOf(type));
        // Owned at once, so a failed ASSERT or the next pass releases the mixer.
        std::unique_ptr<AnimationMixerBase> mixer(
            static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(type, nullptr)));
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->GetValueType(), type);
        // GetMixer must lead back to the very same object, not merely to one of the same type.
        EXPECT_EQ(mixer->GetMixer(), mixer.get());
    }
}

// Two unattached locations: the higher layer at 0.5 moves the lower one
// (1.0) halfway toward it; the layer keeps its entry's attachment.
TEST_F(AnimationMixingRegistration, LocationLayersBlendTowardEachOther) {
    ASSERT_TRUE(StartEngine());
    std::unique_ptr<AnimationMixerBase> mixer(static_cast<AnimationMixerBase*>(
        CreateAnimationMixerForType(GetMetaClassDescription<LocationInfo>(), nullptr)));
    ASSERT_NE(mixer, nullptr);
    LocationInfo low;
    low.mAttachmentAgent = String("nobody");
    LocationInfo high;
    high.mInitialLocalTransform.mTrans = Vector3(2.0f, 4.0f, 0.0f);
    SingleValue<LocationInfo> lowValue(Symbol("spot"), low);
    SingleValue<LocationInfo> highValue(Symbol("spot"), high);
    Ptr<PlaybackController> lower = PlaybackController::Create();
    Ptr<PlaybackController> higher = PlaybackController::Create();
    // Priority makes this the higher layer; the order of the AddValue calls below does not express
    // it.
    higher->SetPriority(1);
    higher->SetContribution(0.5f);
    lower->Play();
    higher->Play();
    mixer->AddValue(lower.Get(), &lowValue, nullptr, nullptr);
    mixer->AddValue(higher.Get(), &highValue, nullptr, nullptr);

    ComputedValue<LocationInfo> out;
    const float full = 1.0f;
    mixer->ComputeValue(&out, nullptr, 0.0f, &full);
    EXPECT_FLOAT_EQ(out.mContribution, 1.0f);
    EXPECT_STREQ(out.mValue.mAttachmentAgent.c_str(), "nobody");
    // Halfway from the origin to (2, 4, 0) is (1, 2, 0): x is 0 + 0.5 * 2 and y is 0 + 0.5 * 4.
    EXPECT_NEAR(out.mValue.mInitialLocalTransform.mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.mValue.mInitialLocalTransform.mTrans.y, 2.0f, 1e-5f);
    // The mixer was declared before the values and controllers, so at the end of the scope it
    // would be destroyed after them. Resetting it here lets it go while everything added to it
    // still exists.
    mixer.reset();
    PlaybackController::DestroyUnreferenced();
}

} // namespace
