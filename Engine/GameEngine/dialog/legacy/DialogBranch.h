#pragma once

// A branch of a legacy dialog: three ordered item lists (played on entering,
// offered, played on leaving) named by their ids in the resource's item map,
// and the scripts run on entry and exit. Older files named one enter item
// and one exit item by id; reading moves them into the lists.

#include "GameEngine/dialog/legacy/DialogBase.h"

class DialogItem;

class DialogBranch : public DialogBase {
public:
    // The list kinds of copies and queries.
    enum ListKind : int32_t { eList_Enter = 0, eList_Exit = 1, eList_Items = 2 };

    // Empty, for reading.
    DialogBranch();
    // Named; mPersistBGChore follows the preference "Default Branch
    // Background Chore Persist Across Jumps" (true when absent).
    explicit DialogBranch(DialogResource* resource, const String& name = String());
    ~DialogBranch() override;

    Handle<PropertySet> GetDefaultProperties() override;
    void RemoveChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) override;
    void CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) override;
    const String& GetDisplayName(bool) override { return mName; }
    bool IsVisible() override { return false; }
    bool HasValidUIDs() override;
    bool MoveChild(int32_t childID, bool up) override;
    int32_t GetID() const override;
    void UpdateChildParents() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    bool ContainsItemID(int32_t id) const;
    // 0 in the enter list, else 1 in the exit list, else 2.
    int32_t GetItemListKind(const DialogItem* item) const;
    // The list of a kind; null for another value.
    DArray<int32_t>* GetList(int32_t listKind);
    Ptr<DialogItem> GetItemAt(const DArray<int32_t>& list, int32_t index) const;
    Ptr<DialogItem> FindItemByName(const DArray<int32_t>& list, const String& name) const;
    // In the three lists, items first.
    Ptr<DialogItem> FindItemByName(const String& name) const;
    int32_t IndexOfItem(const DArray<int32_t>& list, const DialogItem* item) const;
    // These remove the item from the resource too.
    void RemoveItemAt(DArray<int32_t>& list, int32_t index);
    bool RemoveLastItem(DArray<int32_t>& list);
    bool RemoveItem(DArray<int32_t>& list, const DialogItem* item);
    // Items, then enter items, then exit items.
    bool RemoveItem(const DialogItem* item);
    // Swaps with the neighbour in the first list holding the item.
    bool MoveItem(const DialogItem* item, bool up);
    // A new item named "<prefix>N" among that list: "item ", "Enter ", "Exit ".
    Ptr<DialogItem> AddNewItem();
    Ptr<DialogItem> AddNewEnterItem();
    Ptr<DialogItem> AddNewExitItem();
    Ptr<DialogItem> AddNewItemToList(DArray<int32_t>& list, const char* prefix);
    // A copy into the list of that kind, named as the source unless one of
    // the three lists holds that name, else with 1, 2, ... after it; null for
    // a null source or another kind.
    Ptr<DialogItem> AddItemCopy(const DialogItem* source, int32_t listKind);
    // Replaces the items by copies of the other's, in this resource.
    void CopyFrom(const DialogBranch& other);
    // Reading moves the older single enter and exit items into the lists.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    String mName;
    DArray<int32_t> mItems;
    DArray<int32_t> mEnterItems;
    DArray<int32_t> mExitItems;
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    String mEnterScript;
    String mExitScript;
    bool mPersistBGChore = false;
};

ENGINE_CLASS_TYPE_NAME(DialogBranch);

// "Baseclass_DialogBase", mName, mItems, mEnterItemID, mExitItemID,
// mEnterItems, mExitItems, mEnterScript, mExitScript, mPersistBGChore.
template <>
struct MetaClassBuilder<DialogBranch> {
    static void Build(MetaClassDescription& description);
};
