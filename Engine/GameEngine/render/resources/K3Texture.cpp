/*
 * Describes textures to the reflection system and puts them at the service of the effect code. The
 * builders list a class's members by name, offset and type, and a texture's description also gets
 * a table of operations, through which generic code can name, serialize, finish or measure a
 * texture it knows only as a void pointer. When drawing, the binding service hands out the device
 * texture and stamps the texture with the frame and fence that use it. Those stamps and the
 * sampler word are plain integers accessed through atomic references, as several threads touch
 * them. The install function has to run before effects can reach textures through the service, and
 * the remove function undoes it.
 */
#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/CacheUnloadRing.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/resources/BuiltInTextures.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/meta/MetaStream.h"

#include <atomic>
#include <cstddef>
#include <iterator>

// Explicit instantiation emits the members of these templates in this object file, so code that
// sees only their declarations can link against them.
template class DCArray<K3ToonGradientRegion>;
template struct DCArrayMeta<K3ToonGradientRegion>;
template class DCArray<K3Texture>;
template struct DCArrayMeta<K3Texture>;
template struct SArrayMeta<Handle<K3Texture>, 1>;

namespace {

// Named values of the enumerated members, in the order they are listed.
constexpr MetaNamedValue kSurfaceFormats[] = {
    {"eSurface_Unknown", -1},     {"eSurface_ARGB8", 0},        {"eSurface_ARGB16", 1},
    {"eSurface_RGB565", 2},       {"eSurface_ARGB1555", 3},     {"eSurface_ARGB4", 4},
    {"eSurface_ARGB2101010", 5},  {"eSurface_A8", 16},          {"eSurface_L8", 17},
    {"eSurface_AL8", 18},         {"eSurface_L16", 19},         {"eSurface_R16", 6},
    {"eSurface_RG16", 7},         {"eSurface_RGBA16", 8},       {"eSurface_R16F", 32},
    {"eSurface_RG16F", 33},       {"eSurface_RGBA16F", 34},     {"eSurface_R32F", 35},
    {"eSurface_RG32F", 36},       {"eSurface_RGBA32F", 37},     {"eSurface_DepthPCF16", 48},
    {"eSurface_DepthPCF24", 49},  {"eSurface_Depth16", 50},     {"eSurface_Depth24", 51},
    {"eSurface_DepthStencil32", 52}, {"eSurface_DXT1", 64},     {"eSurface_DXT3", 65},
    {"eSurface_DXT5", 66},        {"eSurface_DXT5A", 67},       {"eSurface_DXN", 68},
    {"eSurface_CTX1", 69},        {"eSurface_BC6", 70},         {"eSurface_BC7", 71},
    {"eSurface_PVRTC2", 80},      {"eSurface_PVRTC4", 81},      {"eSurface_PVRTC2a", 82},
    {"eSurface_PVRTC4a", 83},
};
constexpr MetaNamedValue kTextureLayouts[] = {
    {"eTextureLayout_Unknown", -1}, {"eTextureLayout_2D", 0}, {"eTextureLayout_Cube", 1},
};
constexpr MetaNamedValue kSurfaceGammas[] = {
    {"eSurfaceGamma_Unknown", -1}, {"eSurfaceGamma_Linear", 0}, {"eSurfaceGamma_sRGB", 1},
};
// There is no unknown entry here, unlike in the other lists: 0 already means static, so a zeroed
// member reads as a static texture.
constexpr MetaNamedValue kResourceUsages[] = {
    {"eResourceUsage_Static", 0}, {"eResourceUsage_Dynamic", 1}, {"eResourceUsage_System", 2},
};
// 4, 5, 20 and 21 have no name.
constexpr MetaNamedValue kTextureTypes[] = {
    {"eTxUnknown", 0},           {"eTxStandard", 15},          {"eTxLightmap_V0", 1},
    {"eTxBumpmap", 2},           {"eTxNormalMap", 3},          {"eTxSubsurfaceScatteringMap_V0", 6},
    {"eTxSubsurfaceScatteringMap", 7}, {"eTxDetailMap", 8},    {"eTxStaticShadowMap", 9},
    {"eTxLightmapHDR", 10},      {"eTxLightmapHDRScaled", 17}, {"eTxSDFDetailMap", 11},
    {"eTxEnvMap", 12},           {"eTxSpecularColor", 13},     {"eTxToonLookup", 14},
    {"eTxOutlineDiscontinuity", 16}, {"eTxEmissiveMap", 18},   {"eTxParticleProperties", 19},
    {"eTxNormalGlossMap", 22},   {"eTxLookup", 23},            {"eTxAmbientOcclusion", 24},
    {"eTxPrefilteredEnvCubeMap", 25}, {"eTxBrushLookupMap", 26}, {"eTxVector2Map", 27},
    {"eTxNormalDxDyMap", 28},
};
// The stored name keeps its historical spelling.
constexpr MetaNamedValue kAlphaModes[] = {
    {"eTxAlphaUnkown", -1}, {"eTxNoAlpha", 0}, {"eTxAlphaTest", 1}, {"eTxAlphaBlend", 2},
};
constexpr MetaNamedValue kColorModes[] = {
    {"eTxColorUnknown", -1}, {"eTxColorFull", 0}, {"eTxColorBlack", 1}, {"eTxColorGrayscale", 2},
    {"eTxColorGrayscaleAlpha", 3},
};

// A cast from void pointer adjusts nothing, so the pointer must have started as a K3Texture
// pointer and not as one to a base class. Null passes through as null, which is why the callers
// test the object before using the result.
K3Texture* AsTexture(void* object) { return static_cast<K3Texture*>(object); }

// The operations share one signature, and what the last pointer means depends on the operation: a
// stream here, a String for the name, a float for the length, a HandleObjectInfo for the attach
// and an int32_t for the byte count. The casts check nothing, so a caller must pass exactly the
// type its operation expects.
int32_t SerializeTexture(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* stream) {
    if (!object)
        return eMetaOp_Fail;
    return AsTexture(object)->Serialize(static_cast<MetaStream*>(stream), description, member);
}

int32_t SetTextureName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    AsTexture(object)->SetName(*static_cast<const String*>(name));
    return eMetaOp_Succeed;
}

// A texture has no play length.
int32_t ReportNoLength(void*, MetaClassDescription*, MetaMemberDescription*, void* length) {
    // The answer is the same for every texture, so the object is not looked at. A null length is
    // accepted and still counts as success, and -1 can't be mistaken for a real length of zero.
    if (length)
        *static_cast<float*>(length) = -1.0f;
    return eMetaOp_Succeed;
}

// Every stored region is read at once.
int32_t FinishTextureStreaming(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (!object)
        return eMetaOp_Fail;
    // Success means only that there was a texture to ask; the outcome of the load is not reported
    // to the caller.
    AsTexture(object)->LoadAllRegions();
    return eMetaOp_Succeed;
}

// The default finish; then a texture just read asks for all its mips in the
// frame being built, so that it streams in before anything draws it. The
// frame's queue belongs to the main thread.
int32_t FinishTextureSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* stream) {
    // The default finish goes first because the checks below read members that are settled only
    // once it has succeeded. Its result is returned on every path, so whether mips get queued does
    // not change what the caller sees.
    const int32_t result = MetaOperation_SerializeFinish(object, description, member, stream);
    const auto* const metaStream = static_cast<const MetaStream*>(stream);
    // Writing a texture ends here too, since only one that was just read can lack its mips. On
    // another thread the request is skipped rather than passed on, and the finish still reports
    // its own result.
    if (result != eMetaOp_Succeed || !object || !metaStream || !metaStream->IsReading() || !Thread::IsMainThread())
        return result;
    K3Texture& texture = *AsTexture(object);
    // Nothing is queued for a texture that has its wanted surfaces already: with 6 wanted and 6
    // loaded it returns here, with 4 loaded it goes on.
    if (texture.mVersion == 0 || !texture.IsStreaming() || texture.mNumSurfacesLoaded >= texture.GetWantedSurfaces())
        return result;
    // With no frame being built there is no queue to add to, and the request is dropped without an
    // error. The amount asked for is the full mip count as a float, so a texture of 10 levels asks
    // for 10.0.
    if (RenderFrameContext* const frame = GetCurrentRenderFrame())
        frame->QueueUpload(&texture, RenderFrameContext::eTexture_Mips, float(texture.mNumMipLevels));
    return result;
}

// The default attach, then the texture object's size as the record's
// object size.
int32_t AttachTexture(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, info);
    // The size is that of the C++ object alone; heap data and device memory are not in it. It is
    // set only after the default attach succeeds, and a null info skips it without failing.
    if (result == eMetaOp_Succeed && info)
        static_cast<HandleObjectInfo*>(info)->SetObjectSize(sizeof(K3Texture));
    return result;
}

int32_t ReportDeviceBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* bytes) {
    if (!object || !bytes)
        return eMetaOp_Fail;
    *static_cast<int32_t*>(bytes) = AsTexture(object)->GetAccountedBytes();
    return eMetaOp_Succeed;
}

// InstallOperation is given the addresses of these entries, so the table has static storage and is
// not const. An operation added here is picked up by the loop at the end of the texture's Build.
MetaOperationDescription gTextureOperations[] = {
    {eMetaOpSetObjectName, &SetTextureName, nullptr},
    {eMetaOpChoreFloatQuery, &ReportNoLength, nullptr},
    {eMetaOpChoreValue, &MetaOpReturnSuccess, nullptr},
    {eMetaOpLoadDependentResources, &FinishTextureStreaming, nullptr},
    {eMetaOpAttachToHandle, &AttachTexture, nullptr},
    {eMetaOpSerialize, &SerializeTexture, nullptr},
    {eMetaOpSerializeFinish, &FinishTextureSerialize, nullptr},
    {eMetaOpRenderIntegerQuery, &ReportDeviceBytes, nullptr},
};

// New, delete, construct and destroy; textures are not copied through their
// description.
constexpr MetaObjectOperations MakeTextureOperations() {
    // Works on a copy of the general table, so clearing the slot leaves that table as it was. Only
    // copying through the description is ruled out; C++ code can still copy a texture directly.
    MetaObjectOperations operations = MetaDetail::ObjectOps<K3Texture>::kTable;
    operations.mpCopyConstruct = nullptr;
    return operations;
}
constexpr MetaObjectOperations kTextureOperations = MakeTextureOperations();

} // namespace

const MetaObjectOperations* MetaClassBuilder<K3Texture>::GetObjectOperations() {
    // The table has static storage, so the pointer stays valid for the whole run and is the same
    // at each call.
    return &kTextureOperations;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<K3Texture>::Build(MetaClassDescription& description) {
    // These arrays are static because the description and the members keep pointing into them
    // after Build returns. They exist once, so they serve a single description of the class.
    static MetaMemberDescription members[28];
    static MetaEnumDescription surfaceFormats[std::size(kSurfaceFormats)];
    static MetaEnumDescription textureLayouts[std::size(kTextureLayouts)];
    static MetaEnumDescription surfaceGammas[std::size(kSurfaceGammas)];
    static MetaEnumDescription resourceUsages[std::size(kResourceUsages)];
    static MetaEnumDescription textureTypes[std::size(kTextureTypes)];
    static MetaEnumDescription alphaModes[std::size(kAlphaModes)];
    static MetaEnumDescription colorModes[std::size(kColorModes)];
    using T = K3Texture;
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const uint32 = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
    MetaClassDescription* const string = GetMetaClassDescription<String>();
    MetaClassDescription* const vector2 = GetMetaClassDescription<Vector2>();
    constexpr uint32_t kTagged = MemberFlag_Tagged;
    constexpr uint32_t kEnum = MemberFlag_EnumIntType;
    // Marks the four counters of surfaces and mips that describe the state of the running program;
    // they are listed in the description but are not part of the stored texture.
    constexpr uint32_t kNotStored = MemberFlag_NotSerialized;
    // Each row gives a name, a byte offset, flags and the description of the member's type;
    // generic code reaches the member through the offset alone, so the type given must match the
    // real one. Enumerated members are described as int32_t with the enum flag, and their names
    // are attached further down. The order of the rows fixes the indices used there.
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", uint32_t(offsetof(T, mVersion)), kTagged, int32},
        {"mSamplerState", uint32_t(offsetof(T, mSamplerState)), 0, GetMetaClassDescription<K3SamplerStateBlock>()},
        {"mPlatform", uint32_t(offsetof(T, mPlatform)), 0, GetMetaClassDescription<EnumPlatformType>()},
        {"mName", uint32_t(offsetof(T, mName)), 0, string},
        {"mImportName", uint32_t(offsetof(T, mImportName)), 0, string},
        {"mImportScale", uint32_t(offsetof(T, mImportScale)), 0, floating},
        {"mToolProps", uint32_t(offsetof(T, mToolProps)), kTagged, GetMetaClassDescription<ToolProps>()},
        {"mNumMipLevels", uint32_t(offsetof(T, mNumMipLevels)), 0, uint32},
        {"mWidth", uint32_t(offsetof(T, mWidth)), 0, uint32},
        {"mHeight", uint32_t(offsetof(T, mHeight)), 0, uint32},
        {"mSurfaceFormat", uint32_t(offsetof(T, mSurfaceFormat)), kEnum, int32},
        {"mTextureLayout", uint32_t(offsetof(T, mTextureLayout)), kEnum, int32},
        {"mSurfaceGamma", uint32_t(offsetof(T, mSurfaceGamma)), kEnum, int32},
        {"mResourceUsage", uint32_t(offsetof(T, mResourceUsage)), kEnum, int32},
        {"mType", uint32_t(offsetof(T, mType)), kEnum, int32},
        {"mSwizzle", uint32_t(offsetof(T, mSwizzle)), 0, GetMetaClassDescription<RenderSwizzleParams>()},
        {"mSpecularGlossExponent", uint32_t(offsetof(T, mSpecularGlossExponent)), 0, floating},
        {"mHDRLightmapScale", uint32_t(offsetof(T, mHDRLightmapScale)), 0, floating},
        {"mToonGradientCutoff", uint32_t(offsetof(T, mToonGradientCutoff)), 0, floating},
        {"mAlphaMode", uint32_t(offsetof(T, mAlphaMode)), kEnum, int32},
        {"mColorMode", uint32_t(offsetof(T, mColorMode)), kEnum, int32},
        {"mUVOffset", uint32_t(offsetof(T, mUVOffset)), 0, vector2},
        {"mUVScale", uint32_t(offsetof(T, mUVScale)), 0, vector2},
        {"mNumMipLevelsAllocated", uint32_t(offsetof(T, mNumMipLevelsAllocated)), kNotStored, uint32},
        {"mNumSurfacesRequested", uint32_t(offsetof(T, mNumSurfacesRequested)), kNotStored, uint32},
        {"mNumSurfacesRequired", uint32_t(offsetof(T, mNumSurfacesRequired)), kNotStored, uint32},
        {"mNumSurfacesLoaded", uint32_t(offsetof(T, mNumSurfacesLoaded)), kNotStored, uint32},
        {"mToonRegions", uint32_t(offsetof(T, mToonRegions)), kTagged,
         GetMetaClassDescription<DCArray<K3ToonGradientRegion>>()},
    };
    // Catches a row added without enlarging the array, or the reverse. It does not notice rows
    // that change places, which would leave the indices below pointing at the wrong members.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = K3Texture::kExtension;
    description.mFlags |= kMetaFlagGraphicsResource;
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // The indices are row positions in the layout, counted from 0: mVersion is 0 and
    // mSurfaceFormat is 10. They jump from 14 to 19 because mSwizzle and three floats lie between
    // mType and mAlphaMode. A row inserted above any of these members shifts its index, and the
    // numbers here must follow.
    members[10].mpNamedValues = LinkNamedValues(surfaceFormats, kSurfaceFormats);
    members[11].mpNamedValues = LinkNamedValues(textureLayouts, kTextureLayouts);
    members[12].mpNamedValues = LinkNamedValues(surfaceGammas, kSurfaceGammas);
    members[13].mpNamedValues = LinkNamedValues(resourceUsages, kResourceUsages);
    members[14].mpNamedValues = LinkNamedValues(textureTypes, kTextureTypes);
    members[19].mpNamedValues = LinkNamedValues(alphaModes, kAlphaModes);
    members[20].mpNamedValues = LinkNamedValues(colorModes, kColorModes);
    // Iterating by reference matters: the address passed on must be that of the table entry, not
    // of a loop copy that is gone after each round.
    for (MetaOperationDescription& operation : gTextureOperations)
        description.InstallOperation(&operation);
}

void MetaClassBuilder<K3SamplerStateBlock>::Build(MetaClassDescription& description) {
    // With a single member no layout table is needed, but the member is static for the same reason
    // as the arrays above.
    static MetaMemberDescription data{};
    ContainerMeta::SetMember(data, "mData", uint32_t(offsetof(K3SamplerStateBlock, mData)), 0,
                             GetMetaClassDescription<uint32_t>());
    description.AddMember(&data);
}

void MetaClassBuilder<RenderSwizzleParams>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    MetaClassDescription* const uint8 = GetMetaClassDescription<uint8_t>();
    const uint32_t base = uint32_t(offsetof(RenderSwizzleParams, mSwizzle));
    // The four array elements are described as separate members with the index in the name. They
    // are one byte each, so the offsets rise by 1: if the array starts at byte 8, they lie at 8,
    // 9, 10 and 11.
    const ContainerMeta::MemberLayout layout[] = {
        {"mSwizzle[0]", base, 0, uint8},
        {"mSwizzle[1]", base + 1, 0, uint8},
        {"mSwizzle[2]", base + 2, 0, uint8},
        {"mSwizzle[3]", base + 3, 0, uint8},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// Describes the element type of the array behind mToonRegions, so that its regions can be walked
// member by member.
void MetaClassBuilder<K3ToonGradientRegion>::Build(MetaClassDescription& description) {
    using R = K3ToonGradientRegion;
    static MetaMemberDescription members[3];
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mColor", uint32_t(offsetof(R, mColor)), 0, GetMetaClassDescription<Color>()},
        {"mSize", uint32_t(offsetof(R, mSize)), 0, floating},
        {"mGradientSize", uint32_t(offsetof(R, mGradientSize)), 0, floating},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

namespace {

// The use stamps are plain members, so textures stay copyable, and are
// written from several threads: raised atomically, never lowered.
void RaiseStamp(uint32_t& stamp, uint32_t value) {
    // Makes a plain integer atomic for the time of the access. This holds only if other threads
    // also go through an atomic reference, so the stamps should be reached by RaiseStamp and
    // ReadStamp and not directly.
    std::atomic_ref<uint32_t> atomicStamp(stamp);
    uint32_t current = atomicStamp.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the comparison is made afresh on each round. With a
    // stamp of 7 and threads raising it to 9 and 10, if 10 gets in first the other thread reloads
    // 10, finds it not below 9 and stops without writing. An equal value writes nothing either.
    // The weak form may fail without cause, which the loop absorbs.
    while (current < value && !atomicStamp.compare_exchange_weak(current, value, std::memory_order_acq_rel)) {
    }
}

uint32_t ReadStamp(const uint32_t& stamp) {
    // The acquire load pairs with the release half of the exchange in RaiseStamp, so a thread that
    // sees a stamp also sees what the stamping thread wrote before it.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(stamp)).load(std::memory_order_acquire);
}

} // namespace

// Calls may arrive in any order; the highest frame wins, so a late call with an older frame has no
// effect.
void K3Texture::SetLastUsedFrame(uint32_t frame) { RaiseStamp(mLastUsedFrame, frame); }

uint32_t K3Texture::GetLastUsedFrame() const { return ReadStamp(mLastUsedFrame); }

// Kept apart from the frame stamp because it answers another question: which fence the GPU must
// pass before it has finished with the texture.
void K3Texture::SetLastUsedFence(uint32_t fence) { RaiseStamp(mLastUsedFence, fence); }

uint32_t K3Texture::GetLastUsedFence() const { return ReadStamp(mLastUsedFence); }

uint32_t K3Texture::GetSamplerWord() const {
    // atomic_ref takes no const value before C++26; the load writes nothing.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(mSamplerState.mData)).load(std::memory_order_relaxed);
}

// Relaxed order is enough because the word stands alone: a reader gets the old or the new word
// whole, and no other data is published with it.
void K3Texture::SetSamplerWord(uint32_t word) {
    std::atomic_ref<uint32_t>(mSamplerState.mData).store(word, std::memory_order_relaxed);
}

// The field is changed in a local copy and the finished word goes back in one store, so a thread
// binding the texture meanwhile does not see a half-changed state.
void K3Texture::SetSamplerValue(int32_t field, uint32_t value) {
    K3SamplerStateBlock block;
    block.mData = GetSamplerWord();
    block.SetValue(field, value);
    SetSamplerWord(block.mData);
}

namespace {

// Render targets have a device texture; textures made in memory get theirs
// when first bound, streamed ones as their mips arrive (bound as none until
// then).
class TextureBindingService final : public EffectTextureService {
public:
    d3d9::IDirect3DBaseTexture9* GetDeviceTexture(K3Texture& texture) override {
        // This has to come before the device texture is fetched: a texture made in memory may get
        // its device texture only in this call, and asking first would bind it as none on its
        // first use.
        texture.UploadHeldRegions();
        return texture.GetDeviceTexture();
    }
    bool ReadsAsSRGB(const K3Texture& texture) override { return texture.IsReadAsSRGB(); }
    uint32_t GetSamplerState(const K3Texture& texture) override { return texture.GetSamplerWord(); }
    // The frame is stamped even with no platform context, in which case the fence stamp keeps its
    // earlier value. The next fence is used because the work now being recorded is covered by a
    // fence still to come: if that is 41, the texture counts as in use until 41 completes.
    void MarkUsed(K3Texture& texture, uint32_t frame) override {
        texture.SetLastUsedFrame(frame);
        // The GPU is done with it once the fence of this frame completes.
        if (GFXPlatformContext* const context = GetGFXPlatformContext())
            texture.SetLastUsedFence(context->GetNextFence());
    }
};

// The service holds no data of its own, so one object serves all callers. It has static storage
// because it stays installed until it is removed.
TextureBindingService gTextureBindingService;

} // namespace

// The binding service defined here is installed first, then the three services that have their own
// install functions.
void InstallTextureServices() {
    Service<EffectTextureService>::Install(gTextureBindingService);
    InstallBuiltInTextureService();
    InstallRenderTargetTextures();
    InstallTextureUploadService();
}

// Matches the install function call for call and in the same order, so a service added to one must
// be added to the other. Removal names the same object that was installed.
void RemoveTextureServices() {
    Service<EffectTextureService>::Remove(gTextureBindingService);
    RemoveBuiltInTextureService();
    RemoveRenderTargetTextures();
    RemoveTextureUploadService();
}
