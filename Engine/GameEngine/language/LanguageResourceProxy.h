#pragma once

// The proxy through which legacy dialog records reach their texts: the id
// of an entry of the current language database and a cached copy of that
// entry's prefix, text, flags and handles. Only the id is stored; loading
// fills the cache from the current database, and the refreshing getters
// read it again, so a change of language shows at the next read. Fields
// set locally are marked in the cache's override mask. A proxy made local
// keeps its last texts and refers to no entry. Main thread.
//
// Its modification record keeps two texts by resource id in Map<int, ModRes>.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <cstdint>

class Animation;
class LanguageDatabase;
class LanguageResource;
class LanguageResourceHolder;
class SoundData;

class LanguageResourceProxy {
public:
    // Bits of Cache::mOverrideMask.
    enum Override : uint32_t {
        eOverride_NoAnim = 0x1,
        eOverride_Flags = 0x2,
        eOverride_Animation = 0x4,
        eOverride_VoiceData = 0x8,
    };
    // mProxyFlags of a proxy made local.
    static constexpr uint32_t kProxyFlag_Local = 2;

    struct Cache {
        String mPrefix;
        String mText;
        bool mShared = false;
        bool mAllowSharing = false;
        bool mbNoAnim = false;
        Flags mFlags;
        Handle<Animation> mhAnimation;
        Handle<SoundData> mhVoiceData;
        uint32_t mOverrideMask = 0;
    };

    LanguageResourceProxy() = default;
    // The id and the whole cache; flags 0 and no local resource.
    LanguageResourceProxy(const LanguageResourceProxy& other);
    // The id and the whole cache; the flags and the local resource stay.
    LanguageResourceProxy& operator=(const LanguageResourceProxy& other);
    ~LanguageResourceProxy();

    void Assign(const LanguageResourceProxy& other);

    // The current database's entry for mLangID; null without a database or
    // without that entry.
    LanguageResource* FindResource() const;
    bool HasResource() const { return FindResource() != nullptr; }

    // Re-reads the cache from the current database. Without a database it
    // stays; without the entry it goes back to its defaults, mask included.
    void Refresh();
    // The same from `database` (the current one when it has no object),
    // except that a missing entry leaves the cache as it is.
    void RefreshFrom(const Handle<LanguageDatabase>& database);

    const String& GetPrefix(bool bRefresh);
    const String& GetText(bool bRefresh);
    // These refresh first.
    bool IsShared();
    Handle<Animation> GetAnimation();
    Handle<SoundData> GetVoiceData();
    bool GetNoAnim();
    Flags GetFlags();
    bool GetAllowSharing();

    // Store the value in the cache and mark it overridden.
    void SetNoAnimOverride(bool bNoAnim);
    void SetFlagsOverride(const Flags& flags);
    void SetAnimationOverride(const Handle<Animation>& animation);
    void SetVoiceDataOverride(const Handle<SoundData>& voice);
    // Hands every overridden value to the resource's setter: animation,
    // voice data, no-anim, flags.
    void ApplyOverrides(LanguageResource& resource) const;

    // Trimmed of blanks and line ends; the prefix upper-cased, the text's
    // line ends made "\n".
    void SetPrefix(const String& prefix);
    void SetText(const String& text);
    void ClearCache();

    // True when the database's shared entry holds another prefix (letter
    // case aside) or, with the same prefix, another text than the cache;
    // the entry's texts then go to the outputs given. The cache stays.
    bool GetChangedText(String* outPrefix, String* outText) const;

    // "PREFIX: text" between double quotes; without a prefix only the text.
    String ToString() const;

    // Turns a proxy whose entry exists into a local one: refreshed, then id
    // -1 and flag value 2. Otherwise nothing.
    void MakeLocal();

    // A tool's release of the proxy's entry: the entry leaves the current
    // database and the proxy refers to none (id -1), its cache kept. False,
    // changing nothing, when there is no such entry or it cannot go
    // (LanguageDatabase::RemoveResource).
    bool ReleaseEntry();

    // The holder of an editable resource, made with its defaults when there
    // is none (or anew with bRecreate); null when memory runs out.
    LanguageResourceHolder* GetLocalResource(bool bRecreate);
    void ReleaseLocalResource();

    const Cache& GetCache() const { return mCache; }

    // Which text is which is the language code's business; both are copied
    // and destroyed together.
    struct ModRes {
        String mFirst;
        String mSecond;
    };

    // -1: no entry.
    int32_t mLangID = -1;
    uint32_t mProxyFlags = 0;

private:
    void CopyFrom(const LanguageResource& resource);

    Cache mCache;
    LanguageResourceHolder* mpLocalResource = nullptr;
};

ENGINE_CLASS_TYPE_NAME(LanguageResourceProxy);
ENGINE_TYPE_NAME(LanguageResourceProxy::ModRes, "struct LanguageResourceProxy::ModRes");

// One member, "mLangID"; the default serializer, a finish that fills the
// cache from the current database (operation 75), and the text form (23).
template <>
struct MetaClassBuilder<LanguageResourceProxy> {
    static void Build(MetaClassDescription& description);
};

// No members and no meta operations: the record is never stored.
template <>
struct MetaClassBuilder<LanguageResourceProxy::ModRes> {
    static void Build(MetaClassDescription&) {}
};

ENGINE_MAP_CLASSES(extern, int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>)
extern template struct MapMeta<int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>>;
