/*
 * Expands the header's key lists into text arrays and serves each array as a group whose Symbols
 * are made when its accessor is first called. An accessor passes its array as a template argument,
 * KeyGroup builds or returns the one group for that array, and callers then read keys by
 * enumerator. The remaining functions hand out single fixed names in the same make-once way.
 */
#include "GameEngine/render/objects/RenderObjectKeys.h"

#include "GameEngine/core/String.h"

#include <iterator>

// Fills the caller's keys array, which must have room for count Symbols. Neither array is copied,
// so both must live as long as the group.
RenderKeyGroup::RenderKeyGroup(const char* const* texts, Symbol* keys, uint32_t count)
    : mpTexts(texts), mpKeys(keys), mCount(count) {
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = Symbol(texts[i]);
}

// Scans from the front and stops at the first match; in the movie group the Symbol of "Movie
// looping" gives 2.
int32_t RenderKeyGroup::IndexOf(Symbol key) const {
    for (uint32_t i = 0; i < mCount; ++i)
        if (mpKeys[i] == key)
            return int32_t(i);
    return -1;
}

namespace {

#define RENDER_KEY_TEXT(Name, Text) Text,
constexpr const char* kMovieTexts[] = {RENDER_MOVIE_KEYS(RENDER_KEY_TEXT)};
constexpr const char* kMeshTexts[] = {RENDER_MESH_KEYS(RENDER_KEY_TEXT)};
constexpr const char* kProjectTexts[] = {RENDER_PROJECT_KEYS(RENDER_KEY_TEXT)};
constexpr const char* kOverlayTexts[] = {RENDER_OVERLAY_KEYS(RENDER_KEY_TEXT)};
constexpr const char* kSkeletonTexts[] = {RENDER_SKELETON_KEYS(RENDER_KEY_TEXT)};
constexpr const char* kMaterialTexts[] = {RENDER_MATERIAL_KEYS(RENDER_KEY_TEXT)};
constexpr const char* kLightProbeTexts[] = {RENDER_LIGHT_PROBE_KEYS(RENDER_KEY_TEXT)};
constexpr const char* kViewportTexts[] = {RENDER_VIEWPORT_KEYS(RENDER_KEY_TEXT)};
#undef RENDER_KEY_TEXT

// An enumerator is used directly as an index into these arrays, so each array must be exactly as
// long as its enumeration.
static_assert(std::size(kMovieTexts) == RenderKeys::eMovieKeyCount);
static_assert(std::size(kMeshTexts) == RenderKeys::eMeshKeyCount);
static_assert(std::size(kProjectTexts) == RenderKeys::eProjectKeyCount);
static_assert(std::size(kOverlayTexts) == RenderKeys::eOverlayKeyCount);
static_assert(std::size(kSkeletonTexts) == RenderKeys::eSkeletonKeyCount);
static_assert(std::size(kMaterialTexts) == RenderKeys::eMaterialKeyCount);
static_assert(std::size(kLightProbeTexts) == RenderKeys::eLightProbeKeyCount);
static_assert(std::size(kViewportTexts) == RenderKeys::eViewportKeyCount);

// The group over one text array, its Symbols made on the first call.
template <const auto& kTexts>
const RenderKeyGroup& KeyGroup() {
    constexpr size_t kCount = std::size(kTexts);
    // These statics exist once per text array. The keys stand before the group because its
    // constructor writes into them. If several threads make the first call together, one runs the
    // initialisation and the others wait for it.
    static Symbol keys[kCount];
    static const RenderKeyGroup group(kTexts, keys, uint32_t(kCount));
    return group;
}

} // namespace

namespace RenderKeys {

const RenderKeyGroup& MovieKeys() { return KeyGroup<kMovieTexts>(); }
const RenderKeyGroup& MeshKeys() { return KeyGroup<kMeshTexts>(); }
const RenderKeyGroup& ProjectKeys() { return KeyGroup<kProjectTexts>(); }
const RenderKeyGroup& OverlayKeys() { return KeyGroup<kOverlayTexts>(); }
const RenderKeyGroup& SkeletonKeys() { return KeyGroup<kSkeletonTexts>(); }
const RenderKeyGroup& MaterialKeys() { return KeyGroup<kMaterialTexts>(); }
const RenderKeyGroup& LightProbeKeys() { return KeyGroup<kLightProbeTexts>(); }
const RenderKeyGroup& ViewportKeys() { return KeyGroup<kViewportTexts>(); }

Symbol SceneAgent() {
    static const Symbol key("Scene Agent");
    return key;
}

Symbol EmptyHandleName() {
    static const Symbol name(" (empty)");
    return name;
}

Symbol MaterialDataName() {
    static const Symbol name("__K3MaterialData__");
    return name;
}

Symbol MaterialExpressionTreeName() {
    static const Symbol name("__K3MaterialExpressionTree__");
    return name;
}

Symbol LegacyMaterialParamsName() {
    static const Symbol name("__K3LegacyMaterialParams__");
    return name;
}

const String& MaterialModuleFileName() {
    static const String name("module_material.prop");
    return name;
}

} // namespace RenderKeys
