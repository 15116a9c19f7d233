#pragma once

// The acting values of one level of acting data: a style guide, a palette
// class, a palette or an acting resource. Each level keeps its own property
// set, made on demand, whose parent is the set of the level above; a value
// missing here is read from the parents, so a resource's value overrides its
// palette's, which overrides its class's, which overrides the guide's.
//
// The owner holds its set outright and releases it with itself; the parent
// is named by handle only. A set's anonymous handle is made the first time a
// level below asks for it. Main thread.

#include "GameEngine/core/Range.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class EnumeTangentModes;
class PropertySet;
class ResourceGroups;

class ActingOverridablePropOwner {
public:
    // Written before the owner's own flags; a stream without it is an older
    // one that starts directly with the property set.
    static constexpr uint32_t kStreamMarker = 0xBEEFF00D;
    // mSerializationFlags: no property set follows in the stream.
    static constexpr uint32_t kNoOwnValues = 0x1;

    static constexpr int32_t kUnsetPriority = -9999;
    static constexpr float kUnsetDelay = -9999.0f;
    static constexpr float kDefaultFadeTime = 0.25f;
    static constexpr int32_t kDefaultBlending = 4;   // eTangentFlat
    static constexpr TRange<float> kDefaultValidityRange{0.0f, 2.0f};

    ActingOverridablePropOwner() = default;
    explicit ActingOverridablePropOwner(const Handle<PropertySet>& parent) : mhOverrideParent(parent) {}
    // The parent handle and a copy of the other's own keys (not its parents).
    ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
    ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner& other) {
        Assign(other);
        return *this;
    }
    virtual ~ActingOverridablePropOwner() = 0;
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    // The other's own values copied into this owner, which keeps its parent.
    void Assign(const ActingOverridablePropOwner& other);

    void EnsureOverridableValues(bool bLinkParent);
    // The own set's parents are replaced by the handle (none when empty).
    void SetOverrideParent(const Handle<PropertySet>& parent);
    // The own set's handle, for the level below to inherit from; empty when
    // no handle registry runs.
    Handle<PropertySet> GetOverridableValuesHandle();
    // This owner's own keys replace the destination's; the destination's
    // parent becomes `newParent` when that loads, else stays the one it had.
    void CopyOverridesTo(ActingOverridablePropOwner& destination, const Handle<PropertySet>* newParent = nullptr) const;
    // Every acting key at its default in the own set.
    void InitializeDefaultOverrides();
    // Whether the owner inherits from the other owner's own set.
    bool InheritsFrom(const ActingOverridablePropOwner& above) const;
    PropertySet* GetOverridableValues() const { return mOverridableValues; }
    const Handle<PropertySet>& GetOverrideParent() const { return mhOverrideParent; }

    int32_t GetPriority();
    void SetPriority(int32_t priority);
    float GetFadeTime();
    void SetFadeTime(float seconds);
    float GetPreDelay();
    void SetPreDelay(float seconds);
    float GetPostDelay();
    void SetPostDelay(float seconds);
    int32_t GetBlending();
    void SetBlending(int32_t mode);
    // Where the value is first found, own set before parents; created in
    // the own set at its default when no level has it. Writing through the
    // pointer changes the level that holds the key.
    TRange<float>* GetScaleRange();
    TRange<float>* GetContributionRange();
    ResourceGroups* GetResourceGroups();
    TRange<float>* GetTimeBetweenActionsMultiplierRange();
    TRange<float>* GetContributionMultiplierRange();
    TRange<float>* GetScaleMultiplierRange();
    TRange<float>* GetValidityRange();
    void SetValidityRange(const TRange<float>& range);

    // Operation 74: the marker, the flags, then the own keys unless there
    // are none. Operation 75: a read owner gets its set and its parent.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);

    Flags mSerializationFlags;

private:
    void ReleaseOverridableValues();
    void LinkOverrideParent();
    template <class T>
    T* FindOrCreateValue(Symbol key);

    PropertySet* mOverridableValues = nullptr;
    Handle<PropertySet> mhOverrideParent;
};

// The acting keys.
namespace ActingKeys {
extern const char* const kPriority;
extern const char* const kFadeTime;
extern const char* const kPreDelay;
extern const char* const kPostDelay;
extern const char* const kScaleRange;
extern const char* const kBlending;
extern const char* const kContributionRange;
extern const char* const kResourceGroups;
extern const char* const kTimeBetweenActionsMultiplierRange;
extern const char* const kContributionMultiplierRange;
extern const char* const kScaleMultiplierRange;
extern const char* const kValidityRange;
} // namespace ActingKeys

ENGINE_CLASS_TYPE_NAME(ActingOverridablePropOwner);

// "mSerializationFlags"; operations 74 and 75; makes no objects.
template <>
struct MetaClassBuilder<ActingOverridablePropOwner> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
