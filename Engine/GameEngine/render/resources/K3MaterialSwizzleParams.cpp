/*
 * Describes the swizzle record to the meta system with one named member for each element of its
 * array.
 */
#include "GameEngine/render/resources/K3MaterialSwizzleParams.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <cstddef>
#include <iterator>

void MetaClassBuilder<K3MaterialSwizzleParams>::Build(MetaClassDescription& description) {
    using T = K3MaterialSwizzleParams;
    static MetaMemberDescription members[T::kComponentCount];
    MetaClassDescription* const component = GetMetaClassDescription<MaterialSwizzleValue>();
    constexpr uint32_t kStep = uint32_t(sizeof(MaterialSwizzleValue));
    const uint32_t first = uint32_t(offsetof(T, mSwizzle));
    // Array elements lie one sizeof apart, so the third component starts at first + 2 * kStep.
    const ContainerMeta::MemberLayout layout[] = {
        {"mSwizzle[0]", first, 0, component},
        {"mSwizzle[1]", first + kStep, 0, component},
        {"mSwizzle[2]", first + 2 * kStep, 0, component},
        {"mSwizzle[3]", first + 3 * kStep, 0, component},
    };
    // Changing kComponentCount stops the build here until the rows above agree with it.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
