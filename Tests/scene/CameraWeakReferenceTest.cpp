// A weak camera reference made, copied and destroyed through its
// description, as a list of them does: copies share the camera's slot and
// read null once the camera is gone.

#include "GameEngine/containers/List.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/scene/Camera.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CameraWeakReference, CopiesByDescriptionShareTheCamerasSlot) {
    MetaClassDescription* const type = GetMetaClassDescription<WeakPtr<Camera>>();
    EXPECT_EQ(type->GetTypeSymbol(), Symbol("WeakPtr<Camera>"));
    EXPECT_EQ(type->mpFirstMember, nullptr);
    EXPECT_EQ(List<WeakPtr<Camera>>().GetElementClassDescription(), type);

    auto camera = std::make_unique<Camera>();
    WeakPtr<Camera> source(camera.get());
    alignas(WeakPtr<Camera>) unsigned char storage[sizeof(WeakPtr<Camera>)];
    type->CopyConstruct(storage, &source);
    auto* const copy = reinterpret_cast<WeakPtr<Camera>*>(storage);
    EXPECT_EQ(copy->Get(), camera.get());
    EXPECT_EQ(source.GetSlotCount(), 2u);
    type->Destroy(copy);
    EXPECT_EQ(source.GetSlotCount(), 1u);
    EXPECT_EQ(source.Get(), camera.get());

    // A new one is empty; the last reference outlives the camera and reads
    // null (the slot goes back once it is dropped).
    auto* const last = static_cast<WeakPtr<Camera>*>(type->New());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Get(), nullptr);
    *last = source;
    source = nullptr;
    camera.reset();
    EXPECT_EQ(last->Get(), nullptr);
    type->Delete(last);
}

} // namespace
