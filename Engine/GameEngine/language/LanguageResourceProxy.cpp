/*
 * Refers to a legacy line by id while keeping a copy of its fields. Getters can refresh that copy
 * from the current database before they answer, while SetPrefix, SetText and the override setters
 * change the copy and not the database. An override setter also sets a bit, and ApplyOverrides
 * writes the fields so marked into a line the caller passes. Only the id is described, so the copy
 * is filled again when serializing finishes. A proxy may also own one separate editable line,
 * which it frees itself.
 */
#include "GameEngine/language/LanguageResourceProxy.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageLineSupport.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <new>

ENGINE_MAP_CLASSES(, int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>)
template struct MapMeta<int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>>;

namespace {

// Without a current database a refresh changes nothing; that is no fault
// of the proxy's, so nothing is reported.
LanguageDatabase* DatabaseOfProxies() { return LanguageDatabase::GetCurrent().Get(); }

int32_t ProxySerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream) {
    const int32_t result = MetaOperation_SerializeFinish(object, description, member, stream);
    // The empty handle makes RefreshFrom use the current database. A line missing there does not
    // turn the result into a failure.
    if (result == eMetaOp_Succeed && object)
        static_cast<LanguageResourceProxy*>(object)->RefreshFrom(Handle<LanguageDatabase>());
    return result;
}

int32_t ProxyToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!object || !out)
        return eMetaOp_Fail;
    *static_cast<String*>(out) = static_cast<const LanguageResourceProxy*>(object)->ToString();
    return eMetaOp_Succeed;
}

} // namespace

// The local resource stays behind: each proxy deletes its own, and a shared pointer would be freed
// twice.
LanguageResourceProxy::LanguageResourceProxy(const LanguageResourceProxy& other)
    : mLangID(other.mLangID), mCache(other.mCache) {}

LanguageResourceProxy& LanguageResourceProxy::operator=(const LanguageResourceProxy& other) {
    Assign(other);
    return *this;
}

LanguageResourceProxy::~LanguageResourceProxy() { ReleaseLocalResource(); }

// The target keeps its own local resource and proxy flags.
void LanguageResourceProxy::Assign(const LanguageResourceProxy& other) {
    mLangID = other.mLangID;
    mCache = other.mCache;
}

LanguageResource* LanguageResourceProxy::FindResource() const {
    LanguageDatabase* const database = DatabaseOfProxies();
    return database ? database->FindResource(mLangID).Get() : nullptr;
}

void LanguageResourceProxy::CopyFrom(const LanguageResource& resource) {
    mCache.mPrefix = resource.mPrefix;
    mCache.mText = resource.mText;
    mCache.mShared = resource.mShared;
    mCache.mAllowSharing = resource.mAllowSharing;
    mCache.mhAnimation = resource.mhAnimation;
    mCache.mhVoiceData = resource.mhVoiceData;
    mCache.mbNoAnim = resource.mbNoAnim;
    mCache.mFlags = resource.mFlags;
}

// Without a database the old copy stays, but a database that lacks the line empties the copy,
// override mask included.
void LanguageResourceProxy::Refresh() {
    LanguageDatabase* const database = DatabaseOfProxies();
    if (!database)
        return;
    if (const LanguageResource* const resource = database->FindResource(mLangID).Get())
        CopyFrom(*resource);
    else
        ClearCache();
}

// A handle that is empty or yields nothing falls back to the current database. Unlike in Refresh,
// a line that is not found leaves the copy as it was.
void LanguageResourceProxy::RefreshFrom(const Handle<LanguageDatabase>& database) {
    LanguageDatabase* const source = database.IsEmpty() ? nullptr : database.Get();
    LanguageDatabase* const used = source ? source : DatabaseOfProxies();
    if (!used)
        return;
    if (const LanguageResource* const resource = used->FindResource(mLangID).Get())
        CopyFrom(*resource);
}

// The reference points into the cache, so a later refresh or SetPrefix changes what the caller
// sees; copy the String to keep it.
const String& LanguageResourceProxy::GetPrefix(bool bRefresh) {
    if (bRefresh)
        Refresh();
    return mCache.mPrefix;
}

const String& LanguageResourceProxy::GetText(bool bRefresh) {
    if (bRefresh)
        Refresh();
    return mCache.mText;
}

// This getter and those below refresh at each call, which rewrites the whole copy, texts included,
// and not just the field asked for.
bool LanguageResourceProxy::IsShared() {
    Refresh();
    return mCache.mShared;
}

Handle<Animation> LanguageResourceProxy::GetAnimation() {
    Refresh();
    return mCache.mhAnimation;
}

Handle<SoundData> LanguageResourceProxy::GetVoiceData() {
    Refresh();
    return mCache.mhVoiceData;
}

bool LanguageResourceProxy::GetNoAnim() {
    Refresh();
    return mCache.mbNoAnim;
}

Flags LanguageResourceProxy::GetFlags() {
    Refresh();
    return mCache.mFlags;
}

bool LanguageResourceProxy::GetAllowSharing() {
    Refresh();
    return mCache.mAllowSharing;
}

void LanguageResourceProxy::SetNoAnimOverride(bool bNoAnim) {
    mCache.mbNoAnim = bNoAnim;
    mCache.mOverrideMask |= eOverride_NoAnim;
}

void LanguageResourceProxy::SetFlagsOverride(const Flags& flags) {
    mCache.mFlags = flags;
    mCache.mOverrideMask |= eOverride_Flags;
}

void LanguageResourceProxy::SetAnimationOverride(const Handle<Animation>& animation) {
    mCache.mhAnimation = animation;
    mCache.mOverrideMask |= eOverride_Animation;
}

void LanguageResourceProxy::SetVoiceDataOverride(const Handle<SoundData>& voice) {
    mCache.mhVoiceData = voice;
    mCache.mOverrideMask |= eOverride_VoiceData;
}

// Works through the line's setters, so an applied field marks the line modified and an empty mask
// leaves it alone. Prefix and text have no part in this.
void LanguageResourceProxy::ApplyOverrides(LanguageResource& resource) const {
    const uint32_t mask = mCache.mOverrideMask;
    if (mask & eOverride_Animation)
        resource.SetAnimation(mCache.mhAnimation);
    if (mask & eOverride_VoiceData)
        resource.SetVoiceData(mCache.mhVoiceData);
    if (mask & eOverride_NoAnim)
        resource.SetNoAnim(mCache.mbNoAnim);
    if (mask & eOverride_Flags)
        resource.SetFlags(mCache.mFlags);
}

// A prefix of " max " is kept as "MAX".
void LanguageResourceProxy::SetPrefix(const String& prefix) {
    mCache.mPrefix = prefix;
    mCache.mPrefix.Trim().ToUpper();
}

void LanguageResourceProxy::SetText(const String& text) {
    mCache.mText = text;
    // The text is stored first because Trim changes its string in place and the parameter is
    // const.
    mCache.mText = LanguageLine::NormalizeLineEndings(mCache.mText.Trim());
}

void LanguageResourceProxy::ClearCache() { mCache = Cache(); }

// Works on the copy as it stands, since a refresh would wipe out the difference it looks for. A
// line that is not shared answers false. Outputs are written only on true, and either may be null:
// with "Hi" in the copy and "Hello" in the line, outText becomes "Hello".
bool LanguageResourceProxy::GetChangedText(String* outPrefix, String* outText) const {
    const LanguageResource* const resource = FindResource();
    if (!resource || !resource->mShared)
        return false;
    // SetPrefix upper-cases the cached prefix while the line's own setter does not, so the
    // prefixes go through EqualsLowerCase; the texts are compared exactly.
    const bool bChanged =
        !resource->mPrefix.EqualsLowerCase(mCache.mPrefix) || resource->mText != mCache.mText;
    if (!bChanged)
        return false;
    if (outPrefix)
        *outPrefix = resource->mPrefix;
    if (outText)
        *outText = resource->mText;
    return true;
}

// Prefix "MAX" and text "Hi" give "MAX: Hi" within quotes; without a prefix the colon goes too.
// The cache is not refreshed first.
String LanguageResourceProxy::ToString() const {
    String text("\"");
    if (!mCache.mPrefix.empty()) {
        text += mCache.mPrefix;
        text += ": ";
    }
    text += mCache.mText;
    text += "\"";
    return text;
}

void LanguageResourceProxy::MakeLocal() {
    if (!HasResource())
        return;
    // This must come before the id is dropped: the lookup goes by mLangID, and the fields fetched
    // here are what the proxy carries on with.
    Refresh();
    mLangID = -1;
    // Assigned rather than added, so other proxy flags are cleared.
    mProxyFlags = kProxyFlag_Local;
}

// Takes the line itself out of the database, so other proxies with this id lose it too. The id is
// dropped only when that worked, and the cached fields stay.
bool LanguageResourceProxy::ReleaseEntry() {
    LanguageDatabase* const database = DatabaseOfProxies();
    if (!database || !database->RemoveResource(mLangID))
        return false;
    mLangID = -1;
    return true;
}

// A new holder has default fields, not the cached ones. The proxy keeps ownership, and bRecreate
// frees the old holder, so pointers fetched earlier must not be used afterwards. The result is
// null when memory runs out.
LanguageResourceHolder* LanguageResourceProxy::GetLocalResource(bool bRecreate) {
    if (bRecreate)
        ReleaseLocalResource();
    if (!mpLocalResource)
        mpLocalResource = new (std::nothrow) LanguageResourceHolder();
    return mpLocalResource;
}

void LanguageResourceProxy::ReleaseLocalResource() {
    delete mpLocalResource;
    // Cleared so that GetLocalResource makes a fresh holder next time and the destructor does not
    // free this one again.
    mpLocalResource = nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LanguageResourceProxy>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    static MetaOperationDescription operations[2]{};
    ContainerMeta::SetMember(id, "mLangID", uint32_t(offsetof(LanguageResourceProxy, mLangID)), 0,
                             GetMetaClassDescription<int32_t>());
    description.AddMember(&id);
    ContainerMeta::Install(description, operations[0], eMetaOpSerializeFinish, &ProxySerializeFinish);
    ContainerMeta::Install(description, operations[1], eMetaOpToString, &ProxyToString);
}
#pragma GCC diagnostic pop
