#pragma once

// Procedural eyes, at their least: an animation ("eyes") that turns an
// agent's eye joint toward the camera through three values of its own. The
// object is made, copied and destroyed through its description; the eye
// computation is not here yet, so the three value pointers stay null and
// nothing is stored or played.
//
// A copy takes over the source's animation part (the source is left with an
// empty one), follows the same agent (one more reference on its weak slot),
// and copies the value pointers and the four limits.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class Agent;
class Procedural_Eyes_Value;

class ProceduralEyes : public Animation {
public:
    static constexpr const char* kExtension = "eyes";

    ProceduralEyes();
    ProceduralEyes(const ProceduralEyes& source);
    ProceduralEyes& operator=(const ProceduralEyes&) = delete;
    ~ProceduralEyes() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    WeakPtr<Agent> mAgent;
    Procedural_Eyes_Value* mpFirstValue = nullptr;
    Procedural_Eyes_Value* mpSecondValue = nullptr;
    Procedural_Eyes_Value* mpThirdValue = nullptr;
    float mThirdValueWeight = 0.1f;
    // Radians: 40, 35 and 20 degrees.
    float mYawLimit = 0.69813174f;
    float mPitchUpLimit = 0.61086524f;
    float mPitchDownLimit = 0.34906587f;
};

ENGINE_CLASS_TYPE_NAME(ProceduralEyes);

// "Baseclass_Animation"; extension "eyes". Operations 74 and 2 do nothing
// and succeed, 11 answers the length; polymorphic.
template <>
struct MetaClassBuilder<ProceduralEyes> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
