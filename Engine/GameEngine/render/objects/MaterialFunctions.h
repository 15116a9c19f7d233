#pragma once

// The key callbacks that carry compiled material values into a material
// instance: a parameter, a texture, or one component of a texture
// transform. Set-up makes one per value and binds it on the property set
// that holds the value's key; the set owns it, and the instance's teardown
// removes it (they all answer the instance as their target). Each class
// takes its objects from its own block pool. Main thread only.

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/FunctionBase.h"

#include <cstdint>

class K3MaterialInstance;

// Writes the key's value (float, Vector2, Vector3, Vector4 or Color) into
// parameter mParameter of the instance's quality entry.
class MaterialParameterFunction final : public FunctionBase {
public:
    MaterialParameterFunction(MetaClassDescription* valueType, K3MaterialInstance* instance, int32_t parameter)
        : mpValueType(valueType), mpInstance(instance), mParameter(parameter) {}
    ~MaterialParameterFunction() override { mpInstance = nullptr; }

    bool Equals(const FunctionBase* other) const override;
    void* GetTarget() const override { return mpInstance; }
    MetaClassDescription* GetArgType1() const override { return mpValueType; }
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override;

    ENGINE_FUNCTION_POOL_ALLOCATION(FunctionDetail::SizedPool<sizeof(MaterialParameterFunction)>,
                                    "MaterialParameterFunction")

private:
    MetaClassDescription* mpValueType;
    K3MaterialInstance* mpInstance;
    int32_t mParameter;
};

// Assigns the key's Handle<K3Texture> to the slot of texture mTexture.
class MaterialTextureFunction final : public FunctionBase {
public:
    MaterialTextureFunction(K3MaterialInstance* instance, int32_t texture)
        : mpInstance(instance), mTexture(texture) {}
    ~MaterialTextureFunction() override { mpInstance = nullptr; }

    bool Equals(const FunctionBase* other) const override;
    void* GetTarget() const override { return mpInstance; }
    MetaClassDescription* GetArgType1() const override;
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override;

    ENGINE_FUNCTION_POOL_ALLOCATION(FunctionDetail::SizedPool<sizeof(MaterialTextureFunction)>,
                                    "MaterialTextureFunction")

private:
    K3MaterialInstance* mpInstance;
    int32_t mTexture;
};

// Stores the key's float as component mComponent (0..12) of transform
// mTransform.
class MaterialTransform2DFunction final : public FunctionBase {
public:
    MaterialTransform2DFunction(K3MaterialInstance* instance, int32_t transform, int32_t component)
        : mpInstance(instance), mTransform(transform), mComponent(component) {}
    ~MaterialTransform2DFunction() override { mpInstance = nullptr; }

    bool Equals(const FunctionBase* other) const override;
    void* GetTarget() const override { return mpInstance; }
    MetaClassDescription* GetArgType1() const override;
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override;

    ENGINE_FUNCTION_POOL_ALLOCATION(FunctionDetail::SizedPool<sizeof(MaterialTransform2DFunction)>,
                                    "MaterialTransform2DFunction")

private:
    K3MaterialInstance* mpInstance;
    int32_t mTransform;
    int32_t mComponent;
};
