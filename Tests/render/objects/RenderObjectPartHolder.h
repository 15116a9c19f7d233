#pragma once

// A render object of the tests' own whose description holds only the base
// part, "Baseclass_RenderObjectInterface", as a render object's description
// does. It stands on no scene.

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"

class RenderObjectPartHolder final : public RenderObjectInterface {
public:
    RenderObjectPartHolder() : RenderObjectInterface(nullptr, int32_t(kCategory_Mesh), ePlacement_End) {}

    void SetObjectName(Symbol name) { SetName(name); }
    void SetDirtyBits(uint32_t bits) {
        ClearAllRenderDirty();
        SetRenderDirty(bits);
    }
    MetaClassDescription* GetDescription() const override;

    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaMemberDescription base;
        // The only base, so the part starts the object.
        ContainerMeta::SetMember(base, "Baseclass_RenderObjectInterface", 0, MemberFlag_BaseClass,
                                 GetMetaClassDescription<RenderObjectInterface>());
        description.AddMember(&base);
    }
};

ENGINE_CLASS_TYPE_NAME(RenderObjectPartHolder);

inline MetaClassDescription* RenderObjectPartHolder::GetDescription() const {
    return GetMetaClassDescription<RenderObjectPartHolder>();
}
