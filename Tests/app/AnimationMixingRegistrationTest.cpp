// Start-up installs the mixing and value operations in their order, and a
// second registration changes nothing.

#include "EngineTestSupport.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/HandleMixer.h"
#include "GameEngine/app/AnimationMixingRegistration.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleComputedValue.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/net/EventStoragePage.h"

#include <string>
#include <utility>
#include <vector>

namespace {

class AnimationMixingRegistration : public EngineTest::EngineFixture {};

#define HANDLE_NAME(X) "Handle<" #X ">",
const char* const kMixerHandles[] = {ENGINE_HANDLE_MIXER_TYPES(HANDLE_NAME)};
#undef HANDLE_NAME

std::string NameOf(const MetaClassDescription* description) {
    String name;
    description->GetTypeName(name);
    return name.c_str();
}

MetaClassDescription* Find(const char* name) { return FindMetaClassDescription(Symbol(name)); }

using OperationList = std::vector<std::pair<int32_t, MetaOperation>>;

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
    int previous = int(list.size());
    for (const int32_t id : order) {
        int at = -1;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].first == id)
                at = int(i);
        if (at < 0)
            continue;
        EXPECT_LT(at, previous) << NameOf(description) << ": operation " << id << " installed too early";
        previous = at;
    }
}

TEST_F(AnimationMixingRegistration, StartupInstallsInOrderAndASecondRunChangesNothing) {
    ASSERT_TRUE(StartEngine());
    const std::vector<int32_t> order = {eMetaOpFourteen, eMetaOpCreateAnimationMixer, 12, eMetaOpComparison,
                                        eMetaOpArithmetic};
    ExpectInstalledInOrder(GetMetaClassDescription<float>(), order);
    ExpectInstalledInOrder(GetMetaClassDescription<int32_t>(), order);
    ExpectInstalledInOrder(GetMetaClassDescription<bool>(), order);
    ExpectInstalledInOrder(GetMetaClassDescription<String>(), order);

    std::vector<MetaClassDescription*> described = {
        GetMetaClassDescription<float>(),   GetMetaClassDescription<int32_t>(), GetMetaClassDescription<bool>(),
        GetMetaClassDescription<String>(),  GetMetaClassDescription<uint32_t>(), GetMetaClassDescription<int8_t>(),
        GetMetaClassDescription<double>(), GetMetaClassDescription<Vector3>(),
    };
    for (const char* name : kMixerHandles)
        described.push_back(Find(name));
    std::vector<OperationList> before;
    for (MetaClassDescription* description : described) {
        ASSERT_NE(description, nullptr);
        before.push_back(OperationsOf(description));
    }
    RegisterAnimationMixingOperations();
    for (size_t i = 0; i < described.size(); ++i)
        EXPECT_EQ(OperationsOf(described[i]), before[i]) << NameOf(described[i]);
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
        EXPECT_EQ(NameOf(mixer->GetMetaClassDescription()), "AnimationMixer<" + std::string(name) + ">");
        int existing = 0;
        EXPECT_EQ(CreateAnimationMixerForType(description, &existing), nullptr);
        delete mixer;
    }
#define HANDLE_DESCRIPTION(X) GetMetaClassDescription<Handle<X>>(),
    MetaClassDescription* const computedOnly[] = {ENGINE_HANDLE_COMPUTED_ONLY_TYPES(HANDLE_DESCRIPTION)};
#undef HANDLE_DESCRIPTION
    for (MetaClassDescription* const description : computedOnly) {
        SCOPED_TRACE(NameOf(description));
        EXPECT_EQ(description->GetOperation(eMetaOpCreateComputedValue), &MetaOperation_CreateHandleComputedValue);
        EXPECT_EQ(description->GetOperation(eMetaOpCreateAnimationMixer), nullptr);
    }
}

} // namespace
