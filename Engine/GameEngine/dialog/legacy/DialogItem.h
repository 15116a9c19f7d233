#pragma once

// An item of a legacy dialog: what a branch offers or plays, or a solo item
// run on its own. It holds an ordered list of exchanges, named by their ids
// in the resource's exchange map, its display text, how it picks among its
// exchanges, and the scripts and switches its run reads.

#include "GameEngine/dialog/legacy/DialogBase.h"
#include "GameEngine/dialog/legacy/DialogItemValues.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/Symbol.h"

class DialogExchange;
class K3Texture;

class DialogItem : public DialogBase {
public:
    using EnumPlaybackMode = DialogItemPlaybackModeValue;
    // mExitTrigger: ending the item ends the dialog.
    static constexpr int32_t kExitTriggerEndsDialog = 2;

    // Defaults, for reading.
    DialogItem();
    // Named; the playback mode follows the preference "Default Item Playback
    // Mode" (sequential looping when absent).
    explicit DialogItem(DialogResource* resource, const String& name = String());
    ~DialogItem() override;

    Handle<PropertySet> GetDefaultProperties() override;
    void RemoveChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) override;
    void CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) override;
    // The name unless it is empty or automatic ("item N", N 1 to 9 first);
    // else the display text; else the first exchange's display text, or its
    // first line's text; else the name.
    const String& GetDisplayName(bool refresh) override;
    // Available by its run-time state (visible key, a playable exchange),
    // its dependent branch and its rule, asked of a short-lived instance.
    bool IsVisible() override;
    bool HasValidUIDs() override;
    bool MoveChild(int32_t childID, bool up) override;
    int32_t GetID() const override;
    void UpdateChildParents() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Null when the index lies outside the list or the resource lacks it.
    Ptr<DialogExchange> GetExchangeAt(int32_t index) const;
    int32_t IndexOfExchange(const DialogExchange* exchange) const;
    bool HasExchangeID(int32_t id) const;
    // These remove the exchange from the resource too.
    void RemoveExchangeAt(int32_t index);
    bool RemoveLastExchange();
    bool RemoveExchange(const DialogExchange* exchange);
    bool MoveExchange(const DialogExchange* exchange, bool up);
    // A new exchange of the resource, appended, with this item as parent;
    // null without a resource.
    Ptr<DialogExchange> AddNewExchange();
    // The same, filled from the source (which may belong to another
    // resource); a null source answers null and adds nothing.
    Ptr<DialogExchange> AddExchangeCopy(const DialogExchange* source);
    // Replaces the exchanges by copies of the other's, in this resource;
    // mUserData stays.
    void CopyFrom(const DialogItem& other);

    DArray<int32_t> mExchanges;
    String mName;
    String mEnterScript;
    String mExitScript;
    String mBranchLink;
    bool mbSpoken = true;
    bool mbResetCurExchangeOnBranchReEntry = false;
    bool mbFallbackModeOn = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    int32_t mFallbackInput = 0;
    Handle<K3Texture> mhTexture;
    Symbol mUserData;
    LanguageResourceProxy mDispTextProxy;
    EnumPlaybackMode mPlaybackMode;
    int32_t mExitTrigger = 0;
};

ENGINE_CLASS_TYPE_NAME(DialogItem);

// "Baseclass_DialogBase", mExchanges, mName, mDispTextProxy, mPlaybackMode,
// mEnterScript, mExitScript, mExitTrigger, mBranchLink, mbSpoken,
// mbFallbackModeOn, mFallbackInput, mbResetCurExchangeOnBranchReEntry,
// mbAllowAutoActing, mbCutscene, mhTexture, mUserData; collecting objects of
// a type walks the members, then every exchange.
template <>
struct MetaClassBuilder<DialogItem> {
    static void Build(MetaClassDescription& description);
};
