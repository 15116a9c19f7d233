#pragma once

// A dialog tree resource ("dlog"): its described members, then its folders
// and its nodes. A read replaces the folders and nodes, indexes the nodes by
// identifier and by name and the children by owner, points the external
// language database at the game language when the dialog's flags ask for
// it, and names the dialog's preload data. Nodes and folders are owned by the
// dialog, in file order. Every live dialog is on one global list. Main thread.

#include "GameEngine/containers/DependencyLoader.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/dialog/DialogPreloadPackage.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/JiraRecordManager.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TaskOwner.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class Dlg;
class MetaStream;
class DlgChild;
class DlgFolder;
class DlgNode;
class DlgNodeText;

// An object of a particular dialog.
struct DlgObjIDAndDlg {
    DlgObjIDAndDlg() = default;
    DlgObjIDAndDlg(const DlgObjID& id, const Handle<Dlg>& dialog) : mID(id), mDlg(dialog) {}

    DlgObjID mID;
    Handle<Dlg> mDlg;
};

class Dlg : public DlgObjIDOwner, public ListNode<Dlg, 0>, public TaskOwner {
public:
    static constexpr const char* kExtension = "dlog";
    // mFlags: the lines come from the database of the game language.
    static constexpr uint32_t kFlagExternalLangDB = 0x4;

    Dlg();
    ~Dlg() override;
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;

    // Every live dialog, in the order they were made.
    static LinkedList<Dlg, 0>& GetDialogList();

    // The dialog owns the node from here and indexes it; null for a null node.
    DlgNode* AddNode(std::unique_ptr<DlgNode> node);
    // A new folder at the end: it takes the id unless that is null (then,
    // with newID, the empty id) and the name unless it is empty; null when
    // the heap refuses.
    DlgFolder* AddFolder(Symbol name = Symbol(), const DlgObjID& id = DlgObjID::sNullID, bool newID = false);
    // The dialog owns the folder from here; null for a null folder.
    DlgFolder* AddFolder(std::unique_ptr<DlgFolder> folder);
    // A text node of that name showing line `lineID` of the language
    // databases; null when the heap refuses.
    DlgNodeText* AddTextNode(Symbol name, int32_t lineID);
    // Appends a resource the dialog depends on, making the list when it has none.
    void AddDependency(const String& resourceName);
    // Deletes every node and folder and empties the indexes; with
    // clearLangDB also the language database in use.
    void Clear(bool clearLangDB = false);

    // In file order (or the order they were added).
    const std::vector<std::unique_ptr<DlgNode>>& GetNodes() const { return mNodes; }
    const std::vector<std::unique_ptr<DlgFolder>>& GetFolders() const { return mFolders; }
    // Null when no node has it. Inline: callers look up many ids in a row.
    DlgNode* FindNode(const DlgObjID& id) const {
        const auto found = mNodesByID.find(id.mID.GetCRC());
        return found == mNodesByID.end() ? nullptr : found->second;
    }
    // The first node of that name.
    DlgNode* FindNodeByName(Symbol name) const;
    // Indexes the nodes again, after their names or identifiers changed.
    void IndexNodes();
    // Maps every child of a folder or of a node with child sets to its owner.
    void RebuildChildOwnerIndex();

    // The owner of a child: a node or a folder; false (both null) when the
    // child is not known.
    bool FindChildOwner(const DlgObjID& childID, DlgNode** node, DlgFolder** folder) const;
    DlgChild* FindChild(const DlgObjID& childID) const;
    // The owning node's id; null for a folder child or an unknown id.
    DlgObjID GetChildOwnerNodeID(const DlgObjID& childID) const;
    // The first child of that name among the nodes' child sets.
    DlgChild* FindChildByName(Symbol name) const;
    // Index below the folder count.
    DlgFolder* GetFolder(int32_t index) const { return mFolders[size_t(index)].get(); }
    DlgFolder* FindFolder(const DlgObjID& id, int32_t* index = nullptr) const;
    // The id in the node's mPrev link; null for an unknown node.
    DlgObjID GetNodePrevID(const DlgObjID& nodeID) const;
    // The first node of the folder chain from which the node (or the child's
    // owner) is reached, across nested chains; null when the walk ends at an
    // unknown id, a folder child, or goes round in a loop.
    DlgNode* FindChainFirstNode(const DlgObjID& id) const;
    // The node owning the chain the node is in: back along mPrev to the chain
    // head, then the head's owner; null for a folder chain.
    DlgNode* FindChainOwnerNode(const DlgObjID& nodeID) const;
    // Depth first, pre-order: the node, its children's chains in order, then
    // mNext. A node is visited once, so a loop in the links ends the walk.
    void VisitDownstreamNodes(const DlgObjID& start, const std::function<void(const DlgObjID&)>& visit) const;
    // 2 (action) or 3 (data) after the last node downstream whose kind says
    // so; 1 when none does.
    int32_t ResolveChainContextType(const DlgObjID& start) const;
    // The agents that speak the lines of the exchange nodes.
    void CollectActorAgentNames(std::set<String>& names);

    // The preload data of a dialog: its name with ".preloadpackagertd".
    static Symbol GetPreloadDataName(const String& dialogName);
    // With the external database flag: the database of that language, its
    // name the dialog's without extension, "_", the language and ".landb",
    // in lower case. Points the held database there unless it names it
    // already, keeps a lock on it and loads it at once; nothing without the
    // flag. The database let go is unloaded when nothing else locks it.
    void UpdateExternalLangDB(const String& language);
    // The external database when the flag is set and it loads, else the
    // dialog's own.
    LanguageDB* GetLangDB();

    MetaClassDescription* GetTaskOwnerDescription() const override;
    void* GetConcreteObject() override { return this; }

    String mName;
    int32_t mVersion = 1;
    int32_t mChronology = 0;
    DlgObjID mDefFolderID;
    LanguageDB mLangDB;
    HandleLock<LanguageDB> mhLangDB;
    Flags mFlags;
    DependencyLoader<1> mDependencies;
    Handle<PreloadPackage::RuntimeDataDialog> mhPreloadData;
    uint32_t mProjectID = 0;
    Symbol mResourceLocationID;
    PropertySet mProdReportProps;
    JiraRecordManager mJiraRecordManager;
    bool mbHasToolOnlyData = false;

    // What a read does once everything is in: the external database of the
    // game language (its load requested: at once on the main thread, else
    // queued behind the stream) and the preload name.
    void CompleteRead(MetaStream* stream);

private:
    // The re-pointing of UpdateExternalLangDB without the load; true when
    // the handle now names another database.
    bool PointExternalLangDB(const String& language);
    friend struct DlgSerializer;
    std::vector<std::unique_ptr<DlgNode>> mNodes;
    std::vector<std::unique_ptr<DlgFolder>> mFolders;
    void IndexNode(DlgNode* node);

    // By the CRC of the identifier, and of the name (in file order).
    std::unordered_map<uint64_t, DlgNode*> mNodesByID;
    std::unordered_map<uint64_t, std::vector<DlgNode*>> mNodesByName;
    // Child id to the id of its node or folder.
    std::unordered_map<uint64_t, DlgObjID> mChildOwners;
};

ENGINE_CLASS_TYPE_NAME(Dlg);

// Extension "dlog", flags 0x8, the fourteen members; operations 74, 75, 28,
// 22, 15, 54, 68, 72. A copy through the description is a new, empty dialog.
template <>
struct MetaClassBuilder<Dlg> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
