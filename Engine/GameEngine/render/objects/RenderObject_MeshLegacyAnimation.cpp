// Legacy texture animation of a mesh render object: values of the legacy
// texture kinds mixed per texture and written as keys into the agent's
// runtime set.

#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/SuffixedSymbol.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <iterator>

namespace {

using Legacy = RenderObject_Mesh::LegacyTextureAnimatedValues;

// The channels are the materials' 2D transform components, in their order.
static_assert(Legacy::kChannelCount == int32_t(eMaterialTransform2D_Count));
// ApplyLegacyTextureAnimation hands a channel index straight to GetMaterialTransform2DParam to get
// the key's name, so the two enumerations must number their components alike.
static_assert(int32_t(Legacy::eChannel_ScaleU) == int32_t(eMaterialTransform2D_ScaleU) &&
              int32_t(Legacy::eChannel_ScaleOriginU) == int32_t(eMaterialTransform2D_ScaleOriginU) &&
              int32_t(Legacy::eChannel_Rotate) == int32_t(eMaterialTransform2D_Rotate));

// Slot of each kind from the first legacy kind on; kinds 30 and 31 drive the
// scale origin, 21 the rotation.
constexpr int32_t kSlotOfKind[] = {
    Legacy::kSlotNone,              // 16
    Legacy::eChannel_MoveU,         // 17
    Legacy::eChannel_MoveV,         // 18
    Legacy::eChannel_ScaleU,        // 19
    Legacy::eChannel_ScaleV,        // 20
    Legacy::eChannel_Rotate,        // 21
    Legacy::kSlotTexture,           // 22
    Legacy::kSlotVisible,           // 23
    Legacy::eChannel_ShearU,        // 24
    Legacy::eChannel_ShearV,        // 25
    Legacy::eChannel_ShearOriginU,  // 26
    Legacy::eChannel_ShearOriginV,  // 27
    Legacy::eChannel_RotateOriginU, // 28
    Legacy::eChannel_RotateOriginV, // 29
    Legacy::eChannel_ScaleOriginU,  // 30
    Legacy::eChannel_ScaleOriginV,  // 31
};
// GetSlotForKind indexes the table with only a range check on the kind, so a table shorter than
// the range 16 to 31 would be read past its end.
static_assert(std::size(kSlotOfKind) ==
              AnimationValueInterfaceBase::eKindLegacyTextureLast - AnimationValueInterfaceBase::eKindLegacyTextureFirst + 1);

// The record's mixer for the slot, made through operation 7 of the value's
// type when missing; null when the type makes none or another kind of mixer.
template <class T>
AnimationMixer<T>* EnsureMixer(std::shared_ptr<AnimationMixer<T>>& slot, const AnimationValueInterfaceBase& value) {
    // An existing mixer is returned without looking at the value, so the caller still has to
    // compare value types before adding to it.
    if (slot)
        return slot.get();
    auto* const made = static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(value.GetValueType(), nullptr));
    if (!made)
        return nullptr;
    // The factory returns only the base type. The downcast below is valid only for a mixer of T,
    // so one of another type is deleted here, while no shared pointer owns it yet.
    if (made->GetValueType() != GetMetaClassDescription<T>()) {
        delete made;
        return nullptr;
    }
    slot.reset(static_cast<AnimationMixer<T>*>(made));
    return slot.get();
}

// The mixer's result at full weight; a fresh record when nothing contributes.
template <class T>
ComputedValue<T> ComputeMix(AnimationMixer<T>& mixer) {
    ComputedValue<T> mix;
    const float full = 1.0f;
    mixer.ComputeValue(&mix, nullptr, 0.0f, &full);
    return mix;
}

// The visitor is called with mixers of float, String and bool, so it has to accept all three; the
// callers here take AnimationMixerBase&. Slots that were never filled are skipped.
template <class Visit>
void ForEachMixer(Legacy& record, Visit visit) {
    for (std::shared_ptr<AnimationMixer<float>>& mixer : record.mChannelMixers) {
        if (mixer)
            visit(*mixer);
    }
    if (record.mTextureMixer)
        visit(*record.mTextureMixer);
    if (record.mVisibleMixer)
        visit(*record.mVisibleMixer);
}

} // namespace

// Kinds outside the legacy range give kSlotNone before the table is touched. Inside it the first
// kind is subtracted: kind 21 reads entry 21 - 16 = 5, the rotation channel.
int32_t RenderObject_Mesh::LegacyTextureAnimatedValues::GetSlotForKind(uint32_t kind) {
    if (kind < AnimationValueInterfaceBase::eKindLegacyTextureFirst ||
        kind > AnimationValueInterfaceBase::eKindLegacyTextureLast)
        return kSlotNone;
    return kSlotOfKind[kind - AnimationValueInterfaceBase::eKindLegacyTextureFirst];
}

const char* RenderObject_Mesh::LegacyTextureAnimatedValues::GetChannelName(int32_t channel) {
    return channel >= 0 && channel < kChannelCount ? GetMaterialTransform2DParam(channel).mpDisplayName : "";
}

String RenderObject_Mesh::LegacyTextureAnimatedValues::GetTextureName(const String& fallback) const {
    if (!mTextureMixer)
        return fallback;
    const ComputedValue<String> mix = ComputeMix(*mTextureMixer);
    // A name cannot be blended, so the mixed one counts only from the minimum contribution upward;
    // below that the caller's fallback stands.
    return mix.mContribution >= kMinTextureContribution ? mix.mValue : fallback;
}

namespace {

// The texture entry a material instance's compiled data has under the
// texture name for the instance's quality; null when none.
const K3MaterialTexture* FindLegacyMaterialTexture(const K3MaterialInstance& instance, Symbol textureName) {
    return instance.mpMaterialData ? instance.mpMaterialData->FindTextureByName(instance.mQualityIndex, textureName)
                                   : nullptr;
}

} // namespace

bool RenderObject_Mesh::AddLegacyTextureAnimatedValue(const Ptr<PlaybackController>& controller,
                                                      AnimationValueInterfaceBase* value) {
    // The name is what finds both the record and the material texture, so a value without one is
    // refused.
    if (!value || !controller || value->GetName() == Symbol())
        return false;
    // The search below goes through mMaterialInstances, which are built together with the mesh
    // instances. Without this call, a value added before the first preparation could find no
    // texture.
    EnsureMeshInstances();

    Legacy* record = nullptr;
    for (Legacy& existing : mLegacyTextureAnimatedValues) {
        if (existing.mName == value->GetName()) {
            record = &existing;
            break;
        }
    }
    // The materials are searched only for the first value of a texture; later values find the
    // record by name. The first material instance that has the texture supplies the key prefix.
    if (!record) {
        const K3MaterialTexture* texture = nullptr;
        for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances) {
            texture = FindLegacyMaterialTexture(*instance, value->GetName());
            if (texture)
                break;
        }
        if (!texture)
            return false;
        record = mLegacyTextureAnimatedValues.AddElement();
        if (!record)
            return false;
        // Values name the texture; the keys carry the material's name for it.
        record->mName = texture->mTextureName;
        record->mKeyPrefix = texture->mName;
    }

    const int32_t slot = Legacy::GetSlotForKind(value->GetKind());
    // A record added just above stays in the list on this return; having no mixers, it writes no
    // keys.
    if (slot == Legacy::kSlotNone)
        return false;
    AnimationMixerBase* mixer = nullptr;
    if (slot == Legacy::kSlotTexture)
        mixer = EnsureMixer(record->mTextureMixer, *value);
    else if (slot == Legacy::kSlotVisible)
        mixer = EnsureMixer(record->mVisibleMixer, *value);
    else
        mixer = EnsureMixer(record->mChannelMixers[slot], *value);
    // Catches a value whose type differs from that of a mixer made earlier for the same slot, as
    // well as a mixer that could not be made.
    if (!mixer || value->GetValueType() != mixer->GetValueType())
        return false;
    mixer->AddValue(controller.Get(), value, nullptr, nullptr);
    return true;
}

// Takes no value of any other kind: false tells the caller that nothing was added.
bool RenderObject_Mesh::AddOtherAnimatedValue(const Ptr<PlaybackController>&, AnimationValueInterfaceBase*) {
    return false;
}

// The value's record is not looked up; every mixer of every record is asked to drop it. Emptied
// mixers and their records stay for later values.
void RenderObject_Mesh::RemoveAnimatedValue(const AnimationValueInterfaceBase* value) {
    for (Legacy& record : mLegacyTextureAnimatedValues)
        ForEachMixer(record, [value](AnimationMixerBase& mixer) { mixer.RemoveValue(value); });
}

void RenderObject_Mesh::PrepareAnimatedValues(AnimationManager*) {
    for (Legacy& record : mLegacyTextureAnimatedValues)
        ForEachMixer(record, [](AnimationMixerBase& mixer) { mixer.RemoveKilled(); });
}

void RenderObject_Mesh::ApplyLegacyTextureAnimation() {
    PropertySet* const runtime = mhRuntimeProperties.Get();
    if (!runtime || mLegacyTextureAnimatedValues.GetSize() == 0)
        return;
    for (Legacy& record : mLegacyTextureAnimatedValues) {
        for (int32_t channel = 0; channel < Legacy::kChannelCount; ++channel) {
            // A channel that never received a value has no mixer, and its key is not written.
            const std::shared_ptr<AnimationMixer<float>>& mixer = record.mChannelMixers[channel];
            if (!mixer)
                continue;
            const ComputedValue<float> mix = ComputeMix(*mixer);
            float& value = record.mChannelValues[channel];
            // The mix blends from the value stored by the previous call, and the reference stores
            // the result for the next one. With 2 stored, a mix of 6, contribution 0.25 and
            // additive 0.5, the result is (6 - 2) * 0.25 + 2 + 0.5 = 3.5.
            value = (mix.mValue - value) * mix.mContribution + value + mix.mAdditiveValue;
            runtime->SetKeyValue(MakeSuffixedSymbol(record.mKeyPrefix, Legacy::GetChannelName(channel)), value);
        }
        if (record.mTextureMixer) {
            // The empty fallback marks a mix below the minimum contribution; the texture key then
            // keeps what it held.
            const String name = record.GetTextureName(String());
            if (!name.empty())
                runtime->SetKeyValue(MakeSuffixedSymbol(record.mKeyPrefix, "Texture"),
                                     Handle<K3Texture>(ResourceAddress::ConstructFromString(name)));
        }
        if (record.mVisibleMixer) {
            const ComputedValue<bool> mix = ComputeMix(*record.mVisibleMixer);
            // A flag cannot be blended either: below the minimum weight the last accepted state is
            // kept, and the key is still written with it.
            if (mix.mContribution >= Legacy::kMinVisibleWeight)
                record.mVisible = mix.mValue;
            runtime->SetKeyValue(MakeSuffixedSymbol(record.mKeyPrefix, "Visible"), record.mVisible);
        }
    }
}
