#pragma once

// A legacy dialog resource ("dlg"): every element of one dialog file, owned
// in six id maps, one per kind (dialogs, branches, items, exchanges, lines,
// texts), and three ordered top-level lists (dialogs, solo items, texts).
// Ids are unique within a kind and come from per-kind counters that start
// at 1 and wrap from INT32_MAX to 1; children are named by id, parents by
// mUID. A Ptr to an element is an uncounted view that must not be used once
// the resource removed the element.
//
// Stored form: the thirteen members, six int32 counts (dialogs, branches,
// items, exchanges, lines, texts), then per kind its ids in ascending order
// followed by the element bodies in the same order. A read drops every
// element that nothing lists (reported under "Dialog System"), then sets
// the parent links and names the rules. Main thread only.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <map>
#include <vector>

class DialogBase;
class DialogBranch;
class DialogDialog;
class DialogExchange;
class DialogItem;
class DialogLine;
class DialogText;
class MetaStream;
struct DialogResourceStream;

class DialogResource {
public:
    static constexpr const char* kExtension = "dlg";
    template <class T>
    using ElementMap = std::map<int32_t, T*>;   // owned

    DialogResource() = default;
    ~DialogResource();
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;

    // Lookups: null when absent.
    Ptr<DialogDialog> GetResDialog(int32_t id) const;
    Ptr<DialogBranch> GetResBranch(int32_t id) const;
    Ptr<DialogItem> GetResItem(int32_t id) const;
    Ptr<DialogExchange> GetResExchange(int32_t id) const;
    Ptr<DialogText> GetResText(int32_t id) const;
    Ptr<DialogLine> GetResLine(int32_t id) const;
    // The element whose id stands at that index of the top-level list; null
    // outside the list.
    Ptr<DialogDialog> GetDialogAt(int32_t index) const;
    Ptr<DialogItem> GetSoloItemAt(int32_t index) const;
    Ptr<DialogText> GetTextAt(int32_t index) const;
    // The first listed element of that name, ignoring case; with
    // visibleOnly, invisible solo items are passed over.
    Ptr<DialogDialog> FindDialogByName(const String& name) const;
    Ptr<DialogItem> FindSoloItemByName(const String& name, bool visibleOnly = false) const;
    Ptr<DialogText> FindTextByName(const String& name) const;
    // The first element of the kind, by ascending id, carrying that mUID.
    Ptr<DialogDialog> FindDialogByUID(uint32_t uid) const;
    Ptr<DialogBranch> FindBranchByUID(uint32_t uid) const;
    Ptr<DialogItem> FindItemByUID(uint32_t uid) const;
    Ptr<DialogExchange> FindExchangeByUID(uint32_t uid) const;
    Ptr<DialogText> FindTextByUID(uint32_t uid) const;
    Ptr<DialogLine> FindLineByUID(uint32_t uid) const;
    // Dialogs, branches, items, exchanges, lines, texts: the first hit.
    DialogBase* FindElementByUID(uint32_t uid) const;
    // The element's id in its kind's map, compared by address; 0 when absent.
    int32_t GetDialogID(const DialogDialog* dialog) const;
    int32_t GetBranchID(const DialogBranch* branch) const;
    int32_t GetItemID(const DialogItem* item) const;
    int32_t GetExchangeID(const DialogExchange* exchange) const;
    int32_t GetTextID(const DialogText* text) const;
    int32_t GetLineID(const DialogLine* line) const;

    // An id no element of the kind has; the counter stays on it.
    int32_t NextDialogID();
    int32_t NextBranchID();
    int32_t NextItemID();
    int32_t NextExchangeID();
    int32_t NextLineID();
    int32_t NextTextID();
    // Advances the chore counter and answers its new value.
    int32_t NextChoreID();

    // Creating: a new element of the kind with this resource as owner under
    // the kind's next id, in no list. Answers the id; `out` gets the element.
    int32_t AddResDialog(Ptr<DialogDialog>* out = nullptr);
    int32_t AddResBranch(Ptr<DialogBranch>* out = nullptr);
    int32_t AddResItem(Ptr<DialogItem>* out = nullptr);
    int32_t AddResNamedItem(const String& name, Ptr<DialogItem>* out = nullptr);
    int32_t AddResExchange(Ptr<DialogExchange>* out = nullptr);
    int32_t AddResLine(Ptr<DialogLine>* out = nullptr);
    int32_t AddResNamedText(const String& name, Ptr<DialogText>* out = nullptr);
    // Copying: the same, then filled from the source (which may belong to
    // another resource); its children are copied into this resource. A null
    // source answers 0 and creates nothing.
    int32_t AddResDialogCopy(const DialogDialog* source, Ptr<DialogDialog>* out = nullptr);
    int32_t AddResBranchCopy(const DialogBranch* source, Ptr<DialogBranch>* out = nullptr);
    int32_t AddResItemCopy(const DialogItem* source, Ptr<DialogItem>* out = nullptr);
    int32_t AddResExchangeCopy(const DialogExchange* source, Ptr<DialogExchange>* out = nullptr);
    int32_t AddResLineCopy(const DialogLine* source, Ptr<DialogLine>* out = nullptr);
    int32_t AddResTextCopy(const DialogText* source, Ptr<DialogText>* out = nullptr);
    // Removing: the element and its whole subtree leave the maps and are
    // deleted; a dialog, item or text also leaves its top-level list. An id
    // that names no element of the kind changes nothing.
    void RemoveResDialog(int32_t id);
    void RemoveResBranch(int32_t id);
    void RemoveResItem(int32_t id);
    void RemoveResExchange(int32_t id);
    void RemoveResLine(int32_t id);
    void RemoveResText(int32_t id);

    // Moving within the top-level lists: the dialog, else the solo item,
    // else the text carrying the uid; true when an id moved one place.
    bool MoveTopLevelElement(uint32_t uid, bool up);
    bool MoveDialog(const DialogDialog* dialog, bool up);
    bool MoveSoloItem(const DialogItem* item, bool up);
    bool MoveText(const DialogText* text, bool up);

    // Tool operations.
    // A new element named "<prefix>N" (the lowest N no listed one has),
    // appended to its list.
    Ptr<DialogDialog> AddNewDialog();
    Ptr<DialogItem> AddNewSoloItem();
    Ptr<DialogText> AddNewText();
    // A listed copy, named as the source unless a listed element has that
    // name, else the source's name followed by 1, 2, ...; solo items and
    // texts take the number only while "Dialog - Postfix Solo Items" or
    // "Dialog - Postfix Text Items" is true (or absent).
    Ptr<DialogDialog> DuplicateDialog(const DialogDialog* source);
    Ptr<DialogItem> DuplicateSoloItem(const DialogItem* source);
    Ptr<DialogText> DuplicateText(const DialogText* source);
    void RemoveDialogByName(const String& name);
    void RemoveDialogByUID(uint32_t uid);
    void RemoveSoloItemByName(const String& name);
    void RemoveItemByUID(uint32_t uid);
    void RemoveTextByName(const String& name);
    Ptr<DialogDialog> FindDialogByTaskID(uint32_t taskID) const;
    Ptr<DialogItem> FindItemByTaskID(uint32_t taskID) const;
    // Deletes every element of the six maps (the lists keep their ids).
    void Clear();
    // Every language id `from` of an element's texts becomes `to`.
    void ReplaceLanguageIDs(int32_t from, int32_t to);
    // How often the elements use the id, counting only ids the current
    // language database holds.
    int32_t CountLanguageIDUses(int32_t id);
    // Appends the ids every element uses itself (DialogBase::
    // CollectLanguageIDs), items, exchanges, lines, texts, each kind by id.
    void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded);
    // Every reference whose entry the current language database holds
    // releases it (LanguageResourceProxy::ReleaseEntry) and gets id -1;
    // references to an entry that cannot go keep it. Answers how many
    // entries left the database.
    int32_t ReleaseLanguageIDs();
    // The handle registered under the resource's name.
    Handle<DialogResource> GetResourceHandle() const;
    // The resource's name in reports: its own name when it was made or
    // copied under one, else the file the game loaded it from (a load leaves
    // its own name empty); empty when neither is known.
    String GetReportName() const;

    // Reading ("serialise") and writing the elements behind the members.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Drops what no list holds, kind by kind (see the header comment).
    void RemoveUnreferencedElements();

    const ElementMap<DialogDialog>& GetResDialogs() const { return mResDialogs; }
    const ElementMap<DialogBranch>& GetResBranches() const { return mResBranches; }
    const ElementMap<DialogItem>& GetResItems() const { return mResItems; }
    const ElementMap<DialogExchange>& GetResExchanges() const { return mResExchanges; }
    const ElementMap<DialogLine>& GetResLines() const { return mResLines; }
    const ElementMap<DialogText>& GetResTexts() const { return mResTexts; }

    int32_t miNextDialogID = 1;
    int32_t miNextBranchID = 1;
    int32_t miNextItemID = 1;
    int32_t miNextExchangeID = 1;
    int32_t miNextLineID = 1;
    int32_t miNextTextID = 1;
    int32_t miNextChoreID = 1;
    DArray<int32_t> mDialogs;
    DArray<int32_t> mSoloItems;
    DArray<int32_t> mTexts;
    int32_t mProjectID = -1;
    String mResourcePath;
    uint32_t mTaskID = 0;
    // Not stored: set when the resource is made or copied under a name.
    String mResourceName;

private:
    friend struct DialogResourceStream;
    template <class T>
    friend struct DialogResourceKind;

    ElementMap<DialogDialog> mResDialogs;
    ElementMap<DialogBranch> mResBranches;
    ElementMap<DialogItem> mResItems;
    ElementMap<DialogExchange> mResExchanges;
    ElementMap<DialogLine> mResLines;
    ElementMap<DialogText> mResTexts;
};

ENGINE_CLASS_TYPE_NAME(DialogResource);

// Extension "dlg"; members 1 to 13; the stream operation above, the name
// operation (22) keeping the name, copies made empty.
template <>
struct MetaClassBuilder<DialogResource> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

class PropertySet;
class ResourceConcreteLocation;

// The authoring tools' preferences with their defaults: "Default Item
// Playback Mode" 0, "Default Branch Background Chore Persist Across Jumps",
// "Dialog - Postfix Solo Items", "Dialog - Postfix Text Items" and
// "Cut/Paste Between Editors Warning On" true, "Suppress post-localization
// edit warning" false.
void BuildToolDialogPrefs(PropertySet& set);
// "tool_dialog.prop" of the location, made from the defaults when missing.
void CreateToolDialogPrefs(ResourceConcreteLocation& location, Handle<PropertySet>& out);

// The ids of every "*.dlg" resource the master location lists, each
// loaded and collected as DialogResource::CollectLanguageIDs does; answers
// how many resources loaded.
int32_t CollectAllDialogLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded);

// "<prefix>N" for the lowest N = 1, 2, ... that none of the names equals,
// ignoring case.
String MakeUniqueChildName(const char* prefix, const std::vector<String>& names);
