#include "GameEngine/dialog/Dlg.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/services/EngineProcess.h"

#include <cinttypes>
#include <iterator>
#include <utility>

namespace {

constexpr const char* kDialogWhat = "dialog";

int32_t SerializeObject(void* object, MetaClassDescription* type, MetaStream* stream) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
}

// The whole object of a node, which its kind's description describes.
void* KindObject(const DlgNode& node) { return dynamic_cast<void*>(const_cast<DlgNode*>(&node)); }

// Runs fn(object, description) on every folder, then on every node as its kind.
template <class Fn>
void ForEachPart(const Dlg& dialog, Fn fn) {
    MetaClassDescription* const folderType = GetMetaClassDescription<DlgFolder>();
    for (const std::unique_ptr<DlgFolder>& folder : dialog.GetFolders())
        fn(static_cast<void*>(folder.get()), folderType);
    for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes())
        fn(KindObject(*node), node->GetNodeDescription());
}

// A count read from the stream that what is left of it can hold.
bool ReadCount(MetaStream* stream, const char* what, int32_t& count) {
    count = 0;
    stream->serialize_int32(&count);
    if (stream->HasError())
        return false;
    if (count < 0 || !ContainerMeta::StoredCountFits(stream, count)) {
        stream->RefuseRead(kDialogWhat, "%d %s do not fit the data", count, what);
        return false;
    }
    return true;
}

int32_t WriteFolders(const Dlg& dialog, MetaStream* stream) {
    int32_t count = int32_t(dialog.GetFolders().size());
    stream->serialize_int32(&count);
    MetaClassDescription* const type = GetMetaClassDescription<DlgFolder>();
    for (const std::unique_ptr<DlgFolder>& folder : dialog.GetFolders()) {
        void* const token = stream->BeginAnonObject(nullptr);
        const int32_t result = SerializeObject(folder.get(), type, stream);
        stream->EndAnonObject(token);
        if (result != eMetaOp_Succeed)
            return result;
    }
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

int32_t ReadFolders(Dlg& dialog, MetaStream* stream) {
    int32_t count = 0;
    if (!ReadCount(stream, "folders", count))
        return eMetaOp_Fail;
    MetaClassDescription* const type = GetMetaClassDescription<DlgFolder>();
    // A folder joins the dialog once it has been read whole.
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<DlgFolder> folder(new DlgFolder());
        if (!folder)
            return kDlgOutOfMemory;
        void* const token = stream->BeginAnonObject(nullptr);
        const int32_t result = SerializeObject(folder.get(), type, stream);
        stream->EndAnonObject(token);
        if (result != eMetaOp_Succeed)
            return result;
        if (stream->HasError())
            return eMetaOp_Fail;
        dialog.AddFolder(std::move(folder));
    }
    return eMetaOp_Succeed;
}

// Each node as its kind's type Symbol, then the node by its kind's description.
int32_t WriteNodes(const Dlg& dialog, MetaStream* stream) {
    int32_t count = int32_t(dialog.GetNodes().size());
    stream->serialize_int32(&count);
    for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes()) {
        MetaClassDescription* const type = node->GetNodeDescription();
        if (!type->mpObjectOperations || !type->mpObjectOperations->mpNew) {
            ConsolePrintf("ERROR: dialog %s: a node of type %d has no kind that can be stored\n",
                          stream->GetStreamNameText().c_str(), node->GetType());
            return eMetaOp_Fail;
        }
        Symbol typeName = type->GetTypeSymbol();
        stream->serialize_Symbol(&typeName);
        stream->BeginObjectSymbol(typeName, 0);
        const int32_t result = SerializeObject(KindObject(*node), type, stream);
        stream->EndObjectSymbol(typeName);
        if (result != eMetaOp_Succeed)
            return result;
    }
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// The kind a stored type Symbol names, refused before anything is made
// unless it is a node kind that can be made.
MetaClassDescription* FindNodeKind(MetaStream* stream, Symbol typeName) {
    MetaClassDescription* const type = FindMetaClassDescription(typeName);
    if (!type) {
        stream->RefuseRead(kDialogWhat, "node type %016" PRIx64 " is not known", typeName.GetCRC());
        return nullptr;
    }
    if (!type->IsDerivedFrom(GetMetaClassDescription<DlgNode>())) {
        stream->RefuseRead(kDialogWhat, "%s is not a dialog node", type->mpTypeInfoName);
        return nullptr;
    }
    if (!type->mpObjectOperations || !type->mpObjectOperations->mpNew) {
        stream->RefuseRead(kDialogWhat, "%s cannot be made", type->mpTypeInfoName);
        return nullptr;
    }
    return type;
}

int32_t ReadNode(Dlg& dialog, MetaStream* stream) {
    Symbol typeName;
    stream->serialize_Symbol(&typeName);
    if (stream->HasError())
        return eMetaOp_Fail;
    MetaClassDescription* const type = FindNodeKind(stream, typeName);
    if (!type)
        return eMetaOp_Fail;
    void* const object = type->New();
    if (!object)
        return kDlgOutOfMemory;
    stream->BeginObjectSymbol(typeName, 0);
    int32_t result = SerializeObject(object, type, stream);
    stream->EndObjectSymbol(typeName);
    if (result == eMetaOp_Succeed && stream->HasError())
        result = eMetaOp_Fail;
    if (result != eMetaOp_Succeed) {
        type->Delete(object);
        return result;
    }
    auto* const node = static_cast<DlgNode*>(type->CastToBase(object, GetMetaClassDescription<DlgNode>()));
    dialog.AddNode(std::unique_ptr<DlgNode>(node));
    return eMetaOp_Succeed;
}

int32_t ReadNodes(Dlg& dialog, MetaStream* stream) {
    int32_t count = 0;
    if (!ReadCount(stream, "nodes", count))
        return eMetaOp_Fail;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t result = ReadNode(dialog, stream);
        if (result != eMetaOp_Succeed)
            return result;
    }
    return eMetaOp_Succeed;
}

// The first of the results that is not a success; out of memory stays
// itself, any other failure is 0.
int32_t FirstFailure(std::initializer_list<int32_t> results) {
    for (const int32_t result : results) {
        if (result != eMetaOp_Succeed)
            return result == kDlgOutOfMemory ? kDlgOutOfMemory : eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// The members, then the folders, then the nodes; each part runs whatever the
// one before answered, and the answer is the first failure.
int32_t SerializeDialog(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    auto* const dialog = static_cast<Dlg*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!dialog || !stream)
        return eMetaOp_Fail;
    const bool reading = stream->IsReading();
    if (reading)
        dialog->Clear();
    const int32_t members = MetaOperation_Serialize(object, description, member, stream);
    const int32_t folders = reading ? ReadFolders(*dialog, stream) : WriteFolders(*dialog, stream);
    const int32_t nodes = reading ? ReadNodes(*dialog, stream) : WriteNodes(*dialog, stream);
    if (reading)
        dialog->CompleteRead();
    return FirstFailure({members, folders, nodes});
}

// The dialog's own step on its members, then the operation on every folder
// and node through its own type (else the parts' default): 1 when every call
// gave 1.
int32_t RunOnDialogThenParts(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* argument, int32_t id, MetaOperation membersStep, MetaOperation partsDefault) {
    bool allDone = membersStep(object, description, member, argument) == eMetaOp_Succeed;
    ForEachPart(*static_cast<Dlg*>(object), [&](void* part, MetaClassDescription* type) {
        allDone &= PerformMetaOperation(part, type, nullptr, id, partsDefault, argument) == eMetaOp_Succeed;
    });
    return allDone ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The default finish of the members, except that a dialog read with the
// external database flag leaves its own database out: it never joins the
// loaded databases.
int32_t FinishDialogMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    const Dlg& dialog = *static_cast<const Dlg*>(object);
    const auto* const stream = static_cast<const MetaStream*>(userData);
    if (!stream || !stream->IsReading() || !(dialog.mFlags.mFlags & Dlg::kFlagExternalLangDB))
        return MetaOperation_SerializeFinish(object, description, member, userData);
    MetaClassDescription* const databaseType = GetMetaClassDescription<LanguageDB>();
    for (const MetaSerializeTableEntry* entry = description->BuildSerializeTable(); entry && entry->mpSerialize;
         ++entry) {
        MetaMemberDescription* const part = entry->mpMember;
        if (part->mpMemberDesc == databaseType || !entry->mpSerializeFinish)
            continue;
        const int32_t result = entry->mpSerializeFinish(static_cast<char*>(object) + part->mOffset,
                                                        part->mpMemberDesc, part, userData);
        if (result != eMetaOp_Succeed)
            return result;
    }
    return eMetaOp_Succeed;
}

int32_t FinishDialog(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* stream) {
    return RunOnDialogThenParts(object, description, member, stream, eMetaOpSerializeFinish, &FinishDialogMembers,
                                &MetaOperation_SerializeFinish);
}

int32_t CollectDialogObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* record) {
    return RunOnDialogThenParts(object, description, member, record, eMetaOpCollectObjects,
                                &MetaOperation_CollectObjects, &MetaOperation_CollectObjects);
}

int32_t ChecksumDialog(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* record) {
    return RunOnDialogThenParts(object, description, member, record, eMetaOpComputeChecksum,
                                &MetaOperation_ComputeChecksum, &MetaOperation_ComputeChecksum);
}

// Reaches the handles of every node kind that walks them.
int32_t WalkNodeHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* argument) {
    for (const std::unique_ptr<DlgNode>& node : static_cast<Dlg*>(object)->GetNodes())
        PerformMetaOperation(KindObject(*node), node->GetNodeDescription(), nullptr, eMetaOpFloatPass, nullptr,
                             argument);
    return eMetaOp_Succeed;
}

int32_t SetDialogName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    static_cast<Dlg*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

int32_t SaveDialog(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record) {
    const MetaOperation save = GetDefaultMetaOperation(eMetaOpSaveObject);
    return save ? save(object, description, member, record) : eMetaOp_Fail;
}

// A loaded dialog stays resident once its handle holds it.
int32_t AttachDialogToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* info) {
    const MetaOperation attach = GetDefaultMetaOperation(eMetaOpAttachToHandle);
    const int32_t result = attach ? attach(object, description, member, info) : eMetaOp_Succeed;
    if (result == eMetaOp_Succeed && info)
        static_cast<HandleObjectInfo*>(info)->SetKeepResident(true);
    return result;
}

} // namespace

Dlg::Dlg() : mProjectID(uint32_t(EngineProcess::GetProjectID())) {}

Dlg::~Dlg() { Clear(); }

DlgNode* Dlg::AddNode(std::unique_ptr<DlgNode> node) {
    if (!node)
        return nullptr;
    IndexNode(node.get());
    mNodes.push_back(std::move(node));
    return mNodes.back().get();
}

DlgFolder* Dlg::AddFolder() { return AddFolder(std::unique_ptr<DlgFolder>(new DlgFolder())); }

DlgFolder* Dlg::AddFolder(std::unique_ptr<DlgFolder> folder) {
    if (!folder)
        return nullptr;
    mFolders.push_back(std::move(folder));
    return mFolders.back().get();
}

DlgNodeText* Dlg::AddTextNode(Symbol name, int32_t lineID) {
    std::unique_ptr<DlgNodeText> node(new DlgNodeText());
    if (!node)
        return nullptr;
    node->mName = name;
    node->mLangResProxy.mLangID = lineID;
    return static_cast<DlgNodeText*>(AddNode(std::move(node)));
}

void Dlg::AddDependency(const String& resourceName) {
    DCArray<String>* names = mDependencies.GetResourceNames();
    if (!names) {
        names = static_cast<DCArray<String>*>(::GetMetaClassDescription<DCArray<String>>()->New());
        if (!names)
            return;
        mDependencies.SetResourceNames(names);
    }
    if (String* const added = names->AddElement())
        *added = resourceName;
}

void Dlg::Clear() {
    mNodesByID.clear();
    mNodesByName.clear();
    mNodes.clear();
    mFolders.clear();
}

DlgNode* Dlg::FindNode(const DlgObjID& id) const {
    const auto found = mNodesByID.find(id.mID.GetCRC());
    return found == mNodesByID.end() ? nullptr : found->second;
}

DlgNode* Dlg::FindNodeByName(Symbol name) const {
    const auto found = mNodesByName.find(name.GetCRC());
    return found == mNodesByName.end() || found->second.empty() ? nullptr : found->second.front();
}

void Dlg::IndexNode(DlgNode* node) {
    mNodesByID[node->mDlgObjID.mID.GetCRC()] = node;
    mNodesByName[node->mName.GetCRC()].push_back(node);
}

Symbol Dlg::GetPreloadDataName(const String& dialogName) {
    String name = dialogName;
    name += ".";
    name += PreloadPackage::RuntimeDataDialog::kExtension;
    return Symbol(name);
}

void Dlg::IndexNodes() {
    mNodesByID.clear();
    mNodesByName.clear();
    for (const std::unique_ptr<DlgNode>& node : mNodes)
        IndexNode(node.get());
}

void Dlg::UpdateExternalLangDB(const String& language) {
    if (!(mFlags.mFlags & kFlagExternalLangDB))
        return;
    String name = mName;
    name.RemoveExtension();
    name += "_";
    name += language;
    name += ".";
    name += LanguageDB::kExtension;
    name.ToLower();
    const Symbol database(name);
    if (!mhLangDB.IsEmpty() && mhLangDB.GetObjectName() == database)
        return;
    mhLangDB = Handle<LanguageDB>(ResourceAddress::ConstructFromString(name));
}

LanguageDB* Dlg::GetLangDB() {
    if (mFlags.mFlags & kFlagExternalLangDB) {
        if (LanguageDB* const external = mhLangDB.Get())
            return external;
    }
    return &mLangDB;
}

MetaClassDescription* Dlg::GetTaskOwnerDescription() const { return ::GetMetaClassDescription<Dlg>(); }

// Each node was indexed as it joined, whole.
void Dlg::CompleteRead() {
    UpdateExternalLangDB(DialogSystemPreferenceCallbacks::GetGameLanguage());
    mhPreloadData.SetObject(ResourceAddress::ConstructFromSymbol(GetPreloadDataName(mName)));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Dlg>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[14];
    static MetaOperationDescription operations[8];
    description.mpExt = Dlg::kExtension;
    description.mFlags |= kDlgDescriptionFlags;
    constexpr uint32_t kBase = MemberFlag_BaseClass;
    constexpr uint32_t kTagged = MemberFlag_Tagged;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgObjIDOwner", BaseOffset<Dlg, DlgObjIDOwner>(), kBase | kTagged,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"Baseclass_TaskOwner", BaseOffset<Dlg, TaskOwner>(), kBase, GetMetaClassDescription<TaskOwner>()},
        {"mName", uint32_t(offsetof(Dlg, mName)), kTagged, GetMetaClassDescription<String>()},
        {"mVersion", uint32_t(offsetof(Dlg, mVersion)), kTagged, GetMetaClassDescription<int32_t>()},
        {"mDefFolderID", uint32_t(offsetof(Dlg, mDefFolderID)), kTagged, GetMetaClassDescription<DlgObjID>()},
        {"mLangDB", uint32_t(offsetof(Dlg, mLangDB)), kTagged, GetMetaClassDescription<LanguageDB>()},
        {"mProjectID", uint32_t(offsetof(Dlg, mProjectID)), kTagged, GetMetaClassDescription<uint32_t>()},
        {"mResourceLocationID", uint32_t(offsetof(Dlg, mResourceLocationID)), kTagged,
         GetMetaClassDescription<Symbol>()},
        {"mChronology", uint32_t(offsetof(Dlg, mChronology)), 0, GetMetaClassDescription<int32_t>()},
        {"mFlags", uint32_t(offsetof(Dlg, mFlags)), kTagged, GetMetaClassDescription<Flags>()},
        {"mDependencies", uint32_t(offsetof(Dlg, mDependencies)), kTagged,
         GetMetaClassDescription<DependencyLoader<1>>()},
        {"mProdReportProps", uint32_t(offsetof(Dlg, mProdReportProps)), 0, GetMetaClassDescription<PropertySet>()},
        {"mJiraRecordManager", uint32_t(offsetof(Dlg, mJiraRecordManager)), kTagged,
         GetMetaClassDescription<JiraRecordManager>()},
        {"mbHasToolOnlyData", uint32_t(offsetof(Dlg, mbHasToolOnlyData)), kTagged, GetMetaClassDescription<bool>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    const struct {
        int32_t id;
        MetaOperation fn;
    } installed[] = {
        {eMetaOpSerialize, &SerializeDialog},
        {eMetaOpSerializeFinish, &FinishDialog},
        {eMetaOpCollectObjects, &CollectDialogObjects},
        {eMetaOpSetObjectName, &SetDialogName},
        {eMetaOpComputeChecksum, &ChecksumDialog},
        {eMetaOpFloatPass, &WalkNodeHandles},
        {eMetaOpSaveObject, &SaveDialog},
        {eMetaOpAttachToHandle, &AttachDialogToHandle},
    };
    static_assert(std::size(installed) == std::size(operations));
    for (size_t i = 0; i < std::size(installed); ++i)
        ContainerMeta::Install(description, operations[i], installed[i].id, installed[i].fn);
    // The folder and node kinds a dialog file names are known by then.
    GetMetaClassDescription<DlgFolder>();
    GetMetaClassDescription<DlgNodeText>();
}
#pragma GCC diagnostic pop
