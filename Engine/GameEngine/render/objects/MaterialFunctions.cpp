/*
 * Forwards a changed value to one slot of a material instance. Each Call checks the value, the
 * instance and the type, and only then casts the untyped pointer and passes it to the instance's
 * setter. Equals matches two callbacks of the same class that aim at the same instance and slot.
 */
#include "GameEngine/render/objects/MaterialFunctions.h"

#include "GameEngine/render/objects/K3MaterialInstance.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"

// The dynamic_cast yields null for a null pointer or another class, so both compare unequal. The
// value type takes no part in the comparison.
bool MaterialParameterFunction::Equals(const FunctionBase* other) const {
    const auto* const same = dynamic_cast<const MaterialParameterFunction*>(other);
    return same && same->mpInstance == mpInstance && same->mParameter == mParameter;
}

// A value of another type than the four float kinds writes nothing.
void MaterialParameterFunction::Call(void* value, MetaClassDescription* type) {
    if (!value || !mpInstance)
        return;
    // A null type falls back to the type given at construction.
    const int32_t typeIndex = GetMaterialValueTypeIndex(type ? type : mpValueType);
    if (typeIndex < 0)
        return;
    mpInstance->SetParameter(mParameter, static_cast<const float*>(value), typeIndex + 1);
}

bool MaterialTextureFunction::Equals(const FunctionBase* other) const {
    const auto* const same = dynamic_cast<const MaterialTextureFunction*>(other);
    return same && same->mpInstance == mpInstance && same->mTexture == mTexture;
}

MetaClassDescription* MaterialTextureFunction::GetArgType1() const {
    return GetMetaClassDescription<Handle<K3Texture>>();
}

void MaterialTextureFunction::Call(void* value, MetaClassDescription* type) {
    // A null type is taken to mean the expected one; any other type is ignored, since the cast
    // below would misread its memory.
    if (!value || !mpInstance || (type && type != GetArgType1()))
        return;
    mpInstance->SetTexture(mTexture, *static_cast<const Handle<K3Texture>*>(value));
}

bool MaterialTransform2DFunction::Equals(const FunctionBase* other) const {
    const auto* const same = dynamic_cast<const MaterialTransform2DFunction*>(other);
    return same && same->mpInstance == mpInstance && same->mTransform == mTransform &&
           same->mComponent == mComponent;
}

MetaClassDescription* MaterialTransform2DFunction::GetArgType1() const { return GetMetaClassDescription<float>(); }

void MaterialTransform2DFunction::Call(void* value, MetaClassDescription* type) {
    if (!value || !mpInstance || (type && type != GetArgType1()))
        return;
    mpInstance->SetTransformComponent(mTransform, mComponent, *static_cast<const float*>(value));
}
