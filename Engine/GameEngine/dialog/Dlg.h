#pragma once

// A dialog tree resource ("dlog"): its described members, then its folders
// and its nodes. A read replaces the folders and nodes, indexes the nodes by
// identifier and by name, points the external language database at the
// game language when the dialog's flags ask for it, and names the dialog's
// preload data. Nodes and folders are owned by the dialog, in file order.
// Main thread.

#include "GameEngine/containers/DependencyLoader.h"
#include "GameEngine/dialog/DialogPreloadPackage.h"
#include "GameEngine/dialog/DlgObjID.h"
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
#include <unordered_map>
#include <memory>
#include <vector>

class DlgFolder;
class DlgNode;
class DlgNodeText;

class Dlg : public DlgObjIDOwner, public TaskOwner {
public:
    static constexpr const char* kExtension = "dlog";
    // mFlags: the lines come from the database of the game language.
    static constexpr uint32_t kFlagExternalLangDB = 0x4;

    Dlg();
    ~Dlg() override;
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;

    // The dialog owns the node from here and indexes it; null for a null node.
    DlgNode* AddNode(std::unique_ptr<DlgNode> node);
    // A new empty folder at the end; null when the heap refuses.
    DlgFolder* AddFolder();
    // The dialog owns the folder from here; null for a null folder.
    DlgFolder* AddFolder(std::unique_ptr<DlgFolder> folder);
    // A text node of that name showing line `lineID` of the language
    // databases; null when the heap refuses.
    DlgNodeText* AddTextNode(Symbol name, int32_t lineID);
    // Appends a resource the dialog depends on, making the list when it has none.
    void AddDependency(const String& resourceName);
    // Deletes every node and folder.
    void Clear();

    // In file order (or the order they were added).
    const std::vector<std::unique_ptr<DlgNode>>& GetNodes() const { return mNodes; }
    const std::vector<std::unique_ptr<DlgFolder>>& GetFolders() const { return mFolders; }
    // Null when no node has it.
    DlgNode* FindNode(const DlgObjID& id) const;
    // The first node of that name.
    DlgNode* FindNodeByName(Symbol name) const;
    // Indexes the nodes again, after their names or identifiers changed.
    void IndexNodes();

    // The preload data of a dialog: its name with ".preloadpackagertd".
    static Symbol GetPreloadDataName(const String& dialogName);
    // With the external database flag: the database of that language, its
    // name the dialog's without extension, "_", the language and ".landb",
    // in lower case. Points the held database there unless it names it
    // already, and keeps a lock on it; nothing without the flag.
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
    // game language and the preload name.
    void CompleteRead();

private:
    std::vector<std::unique_ptr<DlgNode>> mNodes;
    std::vector<std::unique_ptr<DlgFolder>> mFolders;
    void IndexNode(DlgNode* node);

    // By the CRC of the identifier, and of the name (in file order).
    std::unordered_map<uint64_t, DlgNode*> mNodesByID;
    std::unordered_map<uint64_t, std::vector<DlgNode*>> mNodesByName;
};

ENGINE_CLASS_TYPE_NAME(Dlg);

// Extension "dlog", flags 0x8, the fourteen members; operations 74, 75, 28,
// 22, 15, 54, 68, 72.
template <>
struct MetaClassBuilder<Dlg> {
    static void Build(MetaClassDescription& description);
};
