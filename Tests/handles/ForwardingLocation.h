#pragma once

// A test location standing in front of a real one: every call goes to the
// inner location, whose address it shares, so handles that resolve to that
// address reach the front one (the newest). Tests override the calls they
// watch or break.

#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace HandleTest {

class ForwardingLocation : public ResourceConcreteLocation {
public:
    ForwardingLocation(Symbol name, const Ptr<ResourceConcreteLocation>& inner)
        : ResourceConcreteLocation(name), mpInner(inner) {}

    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override {
        return mpInner->GetResourceNames(out, mask);
    }
    const ResourceAddress& GetAddress() const override { return mpInner->GetAddress(); }
    bool HasResource(Symbol name) override { return mpInner->HasResource(name); }
    uint32_t GetResourceState(Symbol name) override { return mpInner->GetResourceState(name); }
    bool SetResourceState(Symbol name, uint32_t state) override { return mpInner->SetResourceState(name, state); }
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) override {
        return mpInner->GetResourceInfo(name, info);
    }
    void GetResourceName(String& out, Symbol name) override { mpInner->GetResourceName(out, name); }
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override {
        mpInner->OpenResource(out, name, mode, creation);
    }
    bool Delete(Symbol name) override { return mpInner->Delete(name); }
    bool Rename(Symbol name, const String& newName) override { return mpInner->Rename(name, newName); }
    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) override {
        mpInner->CreateResource(out, name, mode);
    }

protected:
    Ptr<ResourceConcreteLocation> mpInner;
};

} // namespace HandleTest
