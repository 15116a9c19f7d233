/*
 * Carries a dialog tree through the engine's meta operations and answers questions about its
 * links. The operation table built near the end routes most work through the dialog's described
 * members first, then its folders, then its nodes, each part under its own description. A read
 * empties the dialog, fills it in that same order, then derives what is not stored: the child
 * owner index, the language database handle and the preload name. Look-ups rest on three indexes
 * keyed by CRC, which hold raw node pointers or owner ids beside the vectors that own the objects.
 * Adding a node updates only the two node indexes, so the chain walks need RebuildChildOwnerIndex
 * after a change to children.
 */
#include "GameEngine/dialog/Dlg.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/ActorAgentMapper.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/services/EngineProcess.h"

#include <iterator>
#include <unordered_set>
#include <utility>

namespace {

// Runs fn(object, description) on every folder, then on every node as its kind.
template <class Fn>
void ForEachPart(const Dlg& dialog, Fn fn) {
    // Address and description must belong together: the member offsets in a description count from
    // the start of the concrete object, not from a base class pointer.
    for (const std::unique_ptr<DlgFolder>& folder : dialog.GetFolders())
        fn(folder->GetConcreteObject(), folder->GetMetaClassDescription());
    for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes())
        fn(node->GetConcreteObject(), node->GetMetaClassDescription());
}

} // namespace

// The folders and nodes of a dialog's stream, behind its members.
struct DlgSerializer {
    static int32_t WriteFolders(const Dlg& dialog, MetaStream* stream) {
        int32_t count = int32_t(dialog.mFolders.size());
        // The count goes out before the "mFolders" scope opens, and ReadFolders takes it back at
        // the same point. Moving either one means moving both.
        stream->serialize_int32(&count);
        const DlgStreamParts parts(stream, "mFolders");
        for (const std::unique_ptr<DlgFolder>& folder : dialog.mFolders) {
            const int32_t result = SerializeDlgPart(folder.get(), folder->GetMetaClassDescription(), stream);
            if (result != eMetaOp_Succeed)
                return result;
        }
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // A folder joins the dialog once it has been read whole.
    static int32_t ReadFolders(Dlg& dialog, MetaStream* stream) {
        int32_t count = 0;
        if (!ReadDlgStoredCount(stream, "folders", count))
            return eMetaOp_Fail;
        // Reserved on top of what is there already; SerializeDialog has emptied the dialog before,
        // so there the sum is just the count.
        dialog.mFolders.reserve(dialog.mFolders.size() + size_t(count));
        // One description serves for the whole loop because folders are all of one type. Nodes
        // differ in kind, so WriteNodes stores a type with each of them.
        MetaClassDescription* const type = GetMetaClassDescription<DlgFolder>();
        const DlgStreamParts parts(stream, "mFolders");
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<DlgFolder> folder(new DlgFolder());
            // This code is kept apart from an ordinary failure so that FirstFailure can pass it on
            // to the caller unchanged.
            if (!folder)
                return kDlgOutOfMemory;
            const int32_t result = SerializeDlgPart(folder.get(), type, stream);
            if (result != eMetaOp_Succeed)
                return result;
            // The stream can be in error although the part reported success, so both are checked
            // before the folder joins. On either return the unique_ptr deletes the unfinished
            // folder.
            if (stream->HasError())
                return eMetaOp_Fail;
            dialog.AddFolder(std::move(folder));
        }
        return eMetaOp_Succeed;
    }

    // Each node as its kind's type Symbol, then the node by its kind's description.
    static int32_t WriteNodes(const Dlg& dialog, MetaStream* stream) {
        int32_t count = int32_t(dialog.mNodes.size());
        stream->serialize_int32(&count);
        const DlgStreamParts parts(stream, "mNodes");
        for (const std::unique_ptr<DlgNode>& node : dialog.mNodes) {
            // A failure ends the writing at once, though the count already in the stream still
            // announces every node.
            const int32_t result = WriteDlgTypedPart(node->GetConcreteObject(), node->GetMetaClassDescription(), stream);
            if (result != eMetaOp_Succeed)
                return result;
        }
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // The nodes read before a failure stay in the dialog, indexed.
    static int32_t ReadNodes(Dlg& dialog, MetaStream* stream) {
        int32_t count = 0;
        if (!ReadDlgStoredCount(stream, "nodes", count))
            return eMetaOp_Fail;
        // Remembers where the new nodes begin, so that only these are indexed below and none that
        // was there before gets a second entry in the name index.
        const size_t first = dialog.mNodes.size();
        dialog.mNodes.reserve(first + size_t(count));
        MetaClassDescription* const nodeType = GetMetaClassDescription<DlgNode>();
        int32_t result = eMetaOp_Succeed;
        {
            const DlgStreamParts parts(stream, "mNodes");
            for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
                DlgNode* node = nullptr;
                result = ReadDlgTypedPart(stream, nodeType, "node", reinterpret_cast<void**>(&node));
                // Tested apart from the result: a node handed back with a failure is still owned
                // and kept, and the loop then ends. With a count of 5 and a failure on the third
                // that still gives a node, three nodes stay.
                if (node)
                    dialog.mNodes.emplace_back(node);
            }
        }
        // Runs after a failure too, since the nodes kept so far must be found by the look-ups like
        // the others.
        IndexNodesFrom(dialog, first);
        return result;
    }

    // Indexes the nodes from `first` on, after they are all in: the entries
    // of the id index are then made together, not among the nodes, and
    // look-ups stay within a small stretch of memory.
    static void IndexNodesFrom(Dlg& dialog, size_t first) {
        // Must give the same entries as IndexNode would: for a repeated identifier the last node
        // wins, while a repeated name keeps its nodes in vector order.
        const size_t end = dialog.mNodes.size();
        for (size_t i = first; i < end; ++i)
            dialog.mNodesByID[dialog.mNodes[i]->mDlgObjID.mID.GetCRC()] = dialog.mNodes[i].get();
        for (size_t i = first; i < end; ++i)
            dialog.mNodesByName[dialog.mNodes[i]->mName.GetCRC()].push_back(dialog.mNodes[i].get());
    }
};

namespace {

// The first of the results that is not a success; out of memory stays
// itself, any other failure is 0.
int32_t FirstFailure(std::initializer_list<int32_t> results) {
    // Order decides, not severity: for success, failure, out of memory the answer is the plain
    // failure, because it comes first.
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
    // The external database is the game language's, shared and not read
    // again here: only the dialog's own is emptied.
    if (reading) {
        // Clear(true) would not do here: it empties whatever GetLangDB answers, and with the
        // external flag still set from before, that can be the shared database.
        dialog->Clear(false);
        dialog->mLangDB.Clear();
    }
    // The members have to come first in a read, because CompleteRead builds the language database
    // name and the preload name from mName and looks at mFlags.
    const int32_t members = MetaOperation_Serialize(object, description, member, stream);
    const int32_t folders =
        reading ? DlgSerializer::ReadFolders(*dialog, stream) : DlgSerializer::WriteFolders(*dialog, stream);
    const int32_t nodes =
        reading ? DlgSerializer::ReadNodes(*dialog, stream) : DlgSerializer::WriteNodes(*dialog, stream);
    // Done even when a part failed, so that the child owner index describes the folders and nodes
    // that did arrive instead of staying empty.
    if (reading)
        dialog->CompleteRead(stream);
    return FirstFailure({members, folders, nodes});
}

// The dialog's own step on its members, then the operation on every folder
// and node through its own type (else the parts' default): 1 when every call
// gave 1.
int32_t RunOnDialogThenParts(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* argument, int32_t id, MetaOperation membersStep, MetaOperation partsDefault) {
    bool allDone = membersStep(object, description, member, argument) == eMetaOp_Succeed;
    ForEachPart(*static_cast<Dlg*>(object), [&](void* part, MetaClassDescription* type) {
        // The &= always evaluates the call on its right, so a part that fails does not keep the
        // later ones from running; a short-circuit && would.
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
    // The flag can be relied on here because the serialize step has already read mFlags. A write,
    // or a dialog without the flag, takes the default path with its own database included.
    if (!stream || !stream->IsReading() || !(dialog.mFlags.mFlags & Dlg::kFlagExternalLangDB))
        return MetaOperation_SerializeFinish(object, description, member, userData);
    MetaClassDescription* const databaseType = GetMetaClassDescription<LanguageDB>();
    // The table has no count; an entry without a serialize function marks its end.
    for (const MetaSerializeTableEntry* entry = description->BuildSerializeTable(); entry && entry->mpSerialize;
         ++entry) {
        MetaMemberDescription* const part = entry->mpMember;
        // The database is recognised by its type and not by its name, so a second LanguageDB
        // member added to the description would be left out as well. Members without a finish step
        // are passed over too.
        if (part->mpMemberDesc == databaseType || !entry->mpSerializeFinish)
            continue;
        const int32_t result = entry->mpSerializeFinish(static_cast<char*>(object) + part->mOffset,
                                                        part->mpMemberDesc, part, userData);
        // Ends the members only: RunOnDialogThenParts notes the failure and still finishes the
        // folders and nodes.
        if (result != eMetaOp_Succeed)
            return result;
    }
    return eMetaOp_Succeed;
}

// A read then follows the game language again.
int32_t FinishDialog(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* stream) {
    const int32_t result = RunOnDialogThenParts(object, description, member, stream, eMetaOpSerializeFinish,
                                                &FinishDialogMembers, &MetaOperation_SerializeFinish);
    const auto* const meta = static_cast<const MetaStream*>(stream);
    // CompleteRead has already pointed the handle, so this changes something only if the language,
    // the name or the flag changed between the read and its finish. It runs whatever the result
    // was, and a database that does not load does not alter the answer.
    if (object && meta && meta->IsReading())
        static_cast<Dlg*>(object)->UpdateExternalLangDB(DialogSystemPreferenceCallbacks::GetGameLanguage());
    return result;
}

// The members, folders and nodes share one record, so what they contribute ends up together. The
// default collection serves for the members and for parts whose type has no operation of its own.
int32_t CollectDialogObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* record) {
    return RunOnDialogThenParts(object, description, member, record, eMetaOpCollectObjects,
                                &MetaOperation_CollectObjects, &MetaOperation_CollectObjects);
}

// Goes through the parts in their stored order with a single record, so the folders and nodes
// count towards the checksum although they are not described members.
int32_t ChecksumDialog(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* record) {
    return RunOnDialogThenParts(object, description, member, record, eMetaOpComputeChecksum,
                                &MetaOperation_ComputeChecksum, &MetaOperation_ComputeChecksum);
}

// Reaches the handles of every node kind that walks them.
int32_t WalkNodeHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* argument) {
    // Folders and the dialog's own members are not visited. No default operation is given and the
    // results are dropped, so the answer is success whatever the nodes reply.
    for (const std::unique_ptr<DlgNode>& node : static_cast<Dlg*>(object)->GetNodes())
        PerformMetaOperation(node->GetConcreteObject(), node->GetMetaClassDescription(), nullptr, eMetaOpFloatPass,
                             nullptr, argument);
    return eMetaOp_Succeed;
}

int32_t SetDialogName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    // The name also feeds the file name of the external language database and the preload name.
    // Neither handle moves here: the database follows at the next UpdateExternalLangDB, the
    // preload data at the next read.
    static_cast<Dlg*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

int32_t SaveDialog(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record) {
    const MetaOperation save = GetDefaultMetaOperation(eMetaOpSaveObject);
    // Without a default save there is nothing that could write the dialog, so that counts as a
    // failure; AttachDialogToHandle treats its missing default as success.
    return save ? save(object, description, member, record) : eMetaOp_Fail;
}

// A loaded dialog stays resident once its handle holds it.
int32_t AttachDialogToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* info) {
    const MetaOperation attach = GetDefaultMetaOperation(eMetaOpAttachToHandle);
    const int32_t result = attach ? attach(object, description, member, info) : eMetaOp_Succeed;
    // Set only after the attach has succeeded, so a refused object does not mark its handle as
    // resident.
    if (result == eMetaOp_Succeed && info)
        static_cast<HandleObjectInfo*>(info)->SetKeepResident(true);
    return result;
}

} // namespace

// Being a local static, the list is made by the first dialog's constructor at the latest. It is
// therefore complete before that dialog is, and outlives dialogs with static storage.
LinkedList<Dlg, 0>& Dlg::GetDialogList() {
    static LinkedList<Dlg, 0> dialogs;
    return dialogs;
}

// Made again over a listed dialog, the object stays listed once.
Dlg::Dlg() : mProjectID(uint32_t(EngineProcess::GetProjectID())) {
    LinkedList<Dlg, 0>& dialogs = GetDialogList();
    for (Dlg* listed = dialogs.GetHead(); listed; listed = LinkedList<Dlg, 0>::Next(listed)) {
        if (listed == this)
            return;
    }
    dialogs.PushBack(this);
}

// Clears without the language database: with true, the external one would be emptied while other
// dialogs may still be using it.
Dlg::~Dlg() {
    Clear(false);
    GetDialogList().Remove(this);
}

// The name and identifier must be final before the call, since they are the index keys; after a
// later change call IndexNodes. Moving the unique_ptr does not move the node, so the pointer
// indexed first stays valid. Children of the node have no known owner until RebuildChildOwnerIndex
// runs.
DlgNode* Dlg::AddNode(std::unique_ptr<DlgNode> node) {
    if (!node)
        return nullptr;
    IndexNode(node.get());
    mNodes.push_back(std::move(node));
    return mNodes.back().get();
}

DlgFolder* Dlg::AddFolder(Symbol name, const DlgObjID& id, bool newID) {
    DlgFolder* const folder = AddFolder(std::unique_ptr<DlgFolder>(new DlgFolder()));
    if (!folder)
        return nullptr;
    // A given id takes precedence over newID. With a null id and newID false, the folder keeps the
    // identifier its constructor left it with.
    if (!id.IsNull())
        folder->mDlgObjID = id;
    else if (newID)
        folder->mDlgObjID = DlgObjID::Empty();
    if (!name.IsEmpty())
        folder->mName = name;
    return folder;
}

// Folders have no index of their own, so nothing else needs updating for FindFolder; their
// children are unknown to FindChildOwner until the next RebuildChildOwnerIndex.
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
    // Set before AddNode, which files the node under the name it has at that moment.
    node->mName = name;
    node->mLangResProxy.mLangID = lineID;
    return static_cast<DlgNodeText*>(AddNode(std::move(node)));
}

// Repeated names are not looked for, so adding one twice lists it twice. If the list or its new
// element cannot be made, the dependencies gain no name and the caller is not told.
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

// The indexes go before the nodes they point to, so no index holds a pointer to a deleted node at
// any point. With clearLangDB and the external flag, the database emptied can be the one shared by
// the dialogs of that language.
void Dlg::Clear(bool clearLangDB) {
    mChildOwners.clear();
    mNodesByName.clear();
    mNodesByID.clear();
    mNodes.clear();
    mFolders.clear();
    if (clearLangDB)
        GetLangDB()->Clear();
}

// Names need not be unique: the nodes sharing one are kept in the order they were indexed, and the
// front one answers.
DlgNode* Dlg::FindNodeByName(Symbol name) const {
    const auto found = mNodesByName.find(name.GetCRC());
    return found == mNodesByName.end() || found->second.empty() ? nullptr : found->second.front();
}

// Assignment lets a later node replace an earlier one with the same identifier, while the name
// list grows. Calling this twice for one node would list it twice under its name, which is why
// IndexNodes empties both maps first.
void Dlg::IndexNode(DlgNode* node) {
    mNodesByID[node->mDlgObjID.mID.GetCRC()] = node;
    mNodesByName[node->mName.GetCRC()].push_back(node);
}

// Stores the owner's id, not a pointer, so changing the id of a folder or node calls for another
// rebuild. Nodes come after folders and overwrite: a child id found under both ends up with the
// node.
void Dlg::RebuildChildOwnerIndex() {
    mChildOwners.clear();
    for (const std::unique_ptr<DlgFolder>& folder : mFolders) {
        for (const DlgChild* const child : folder->GetChildren())
            mChildOwners[child->mDlgObjID.mID.GetCRC()] = folder->mDlgObjID;
    }
    std::set<DlgChild*> children;
    for (const std::unique_ptr<DlgNode>& node : mNodes) {
        if (!(node->GetClassFlags().mFlags & DlgNode::eClassFlagHasChildSets))
            continue;
        // One set is reused for all nodes and must be emptied each time, or the children of
        // earlier nodes would be assigned to this one.
        children.clear();
        node->CollectChildren(children);
        for (const DlgChild* const child : children)
            mChildOwners[child->mDlgObjID.mID.GetCRC()] = node->mDlgObjID;
    }
}

// Either output may be null when the caller does not need it; the return value still tells whether
// an owner exists. The outputs are reset first, so a caller can tell node from folder by which one
// is set.
bool Dlg::FindChildOwner(const DlgObjID& childID, DlgNode** node, DlgFolder** folder) const {
    if (node)
        *node = nullptr;
    if (folder)
        *folder = nullptr;
    const auto owner = mChildOwners.find(childID.mID.GetCRC());
    if (owner == mChildOwners.end())
        return false;
    // The stored id does not say what kind of owner it names, so nodes are tried before folders.
    // If neither has that id any more, the index is out of date and the answer is false.
    if (DlgNode* const found = FindNode(owner->second)) {
        if (node)
            *node = found;
        return true;
    }
    DlgFolder* const found = FindFolder(owner->second);
    if (folder)
        *folder = found;
    return found != nullptr;
}

DlgChild* Dlg::FindChild(const DlgObjID& childID) const {
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    if (!FindChildOwner(childID, &node, &folder))
        return nullptr;
    // After a success exactly one of the two is set, so without a folder the node is not null.
    if (folder)
        return folder->FindChildByID(childID);
    return node->FindChildByID(childID);
}

DlgObjID Dlg::GetChildOwnerNodeID(const DlgObjID& childID) const {
    DlgNode* node = nullptr;
    // The search also succeeds for a folder's child, leaving node null; the second test turns that
    // case into the null id.
    return FindChildOwner(childID, &node, nullptr) && node ? node->mDlgObjID : DlgObjID::sNullID;
}

// Children are indexed by identifier only, so this scans the nodes in order. Children held by
// folders are not searched.
DlgChild* Dlg::FindChildByName(Symbol name) const {
    for (const std::unique_ptr<DlgNode>& node : mNodes) {
        if (!(node->GetClassFlags().mFlags & DlgNode::eClassFlagHasChildSets))
            continue;
        if (DlgChild* const child = node->FindChildByName(name))
            return child;
    }
    return nullptr;
}

// A linear search comparing whole identifiers; with no match the index is set to -1, so a value
// left from an earlier call cannot be mistaken for a hit.
DlgFolder* Dlg::FindFolder(const DlgObjID& id, int32_t* index) const {
    for (size_t i = 0; i < mFolders.size(); ++i) {
        if (mFolders[i]->mDlgObjID == id) {
            if (index)
                *index = int32_t(i);
            return mFolders[i].get();
        }
    }
    if (index)
        *index = -1;
    return nullptr;
}

// The id is returned as stored and may name a child instead of a node, which is what
// FindChainOwnerNode counts on at the start of a chain.
DlgObjID Dlg::GetNodePrevID(const DlgObjID& nodeID) const {
    const DlgNode* const node = FindNode(nodeID);
    return node ? node->mPrev.mDlgObjID : DlgObjID::sNullID;
}

// Each step goes to another node, so a walk longer than the node count is
// going round a loop in the links.
DlgNode* Dlg::FindChainFirstNode(const DlgObjID& id) const {
    DlgNode* node = FindNode(id);
    // An id that is no node may be a child's; the walk then starts at the node owning it. A
    // folder's child leaves node null, and the answer is null.
    if (!node) {
        DlgFolder* folder = nullptr;
        FindChildOwner(id, &node, &folder);
    }
    for (size_t steps = 0; node && steps <= mNodes.size(); ++steps) {
        // Say a folder's chain is A, B; B owns child c, whose chain is C, D. From D the walk goes
        // back to C, which is first; the owner of its head is B; B goes back to A, which is first
        // and folder-owned, so A is the answer. That takes four rounds, within the five that four
        // nodes allow.
        if (node->mFlags.mFlags & DlgNode::eFlagFirstInChain) {
            DlgNode* owner = nullptr;
            DlgFolder* folder = nullptr;
            if (!FindChildOwner(node->GetChainHeadID(), &owner, &folder))
                return nullptr;
            if (folder)
                return node;
            node = owner;
        } else {
            node = FindNode(node->mPrev.mDlgObjID);
        }
    }
    return nullptr;
}

DlgNode* Dlg::FindChainOwnerNode(const DlgObjID& nodeID) const {
    const DlgNode* node = FindNode(nodeID);
    for (size_t steps = 0; node && steps <= mNodes.size(); ++steps) {
        // Relies on mPrev no longer naming a node at the start of a chain, not on the
        // first-in-chain flag. In a chain C, D under child c of node B, D leads to C, whose mPrev
        // is c, and the owner of c is B. For a folder's chain the owner id is null.
        const DlgNode* const previous = FindNode(node->mPrev.mDlgObjID);
        if (!previous)
            return FindNode(GetChildOwnerNodeID(node->mPrev.mDlgObjID));
        node = previous;
    }
    return nullptr;
}

void Dlg::VisitDownstreamNodes(const DlgObjID& start, const std::function<void(const DlgObjID&)>& visit) const {
    std::vector<const DlgNode*> stack;
    stack.reserve(10);
    std::unordered_set<const DlgNode*> visited;
    if (const DlgNode* const first = FindNode(start))
        stack.push_back(first);
    std::vector<DlgObjID> downstream;
    while (!stack.empty()) {
        const DlgNode* const node = stack.back();
        stack.pop_back();
        // Nodes are marked when taken off the stack, not when pushed, so one reached by two paths
        // can be stacked twice; the second copy is dropped here.
        if (!visited.insert(node).second)
            continue;
        visit(node->mDlgObjID);
        downstream.clear();
        node->CollectDownstreamNodeIDs(downstream);
        // Pushed in reverse because the stack gives back the last one first: for the ids a, b, c
        // the pushes are c, b, a, so a and everything below it is visited before b.
        for (auto id = downstream.rbegin(); id != downstream.rend(); ++id) {
            const DlgNode* const next = FindNode(*id);
            if (next && !visited.count(next))
                stack.push_back(next);
        }
    }
}

int32_t Dlg::ResolveChainContextType(const DlgObjID& start) const {
    int32_t type = DlgNode::eChainContextUnspecified;
    VisitDownstreamNodes(start, [&](const DlgObjID& id) {
        const DlgNode* const node = FindNode(id);
        const uint32_t flags = node ? node->GetClassFlags().mFlags : 0;
        // Each match overwrites the one before, so a walk over data, action and a node with
        // neither flag ends as action. A node with both flags counts as action.
        if (flags & DlgNode::eClassFlagAction)
            type = DlgNode::eChainContextAction;
        else if (flags & DlgNode::eClassFlagData)
            type = DlgNode::eChainContextData;
    });
    return type;
}

// Adds to the set without emptying it, so the agents of several dialogs can be gathered in one.
// Lines without a speaker prefix, and speakers with no agent name, add nothing.
void Dlg::CollectActorAgentNames(std::set<String>& names) {
    for (const std::unique_ptr<DlgNode>& node : mNodes) {
        if (node->GetType() != DlgNode::eTypeExchange)
            continue;
        const DlgLineCollection* const lines = static_cast<DlgNodeExchange&>(*node).GetLineCollection();
        if (!lines)
            continue;
        for (const auto& [id, line] : *lines) {
            const String speaker = line.mLangResProxy.GetPrefix();
            if (speaker.empty())
                continue;
            const String agent = ActorAgentMapper::ActorToAgentName(speaker);
            if (!agent.empty())
                names.insert(agent);
        }
    }
}

// The extension is appended, not exchanged: "intro.dlog" becomes "intro.dlog.preloadpackagertd".
Symbol Dlg::GetPreloadDataName(const String& dialogName) {
    String name = dialogName;
    name += ".";
    name += PreloadPackage::RuntimeDataDialog::kExtension;
    return Symbol(name);
}

// Both maps are emptied first, or a renamed node would still be found under its old key. The child
// owners are left alone; if a node's identifier changed, RebuildChildOwnerIndex is needed as well.
void Dlg::IndexNodes() {
    mNodesByID.clear();
    mNodesByName.clear();
    for (const std::unique_ptr<DlgNode>& node : mNodes)
        IndexNode(node.get());
}

bool Dlg::PointExternalLangDB(const String& language) {
    if (!(mFlags.mFlags & kFlagExternalLangDB))
        return false;
    const String name = LanguageDB::GetLanguageFileName(mName, language);
    // Comparing names makes repeated calls cheap and tells the caller that no new load is needed.
    if (!mhLangDB.IsEmpty() && mhLangDB.GetObjectName() == Symbol(name))
        return false;
    // Keeps the old database reachable once mhLangDB names another. It is a plain handle, not a
    // HandleLock, so it does not add to the lock count tested below.
    const HandleBase previous(mhLangDB);
    mhLangDB = Handle<LanguageDB>(ResourceAddress::ConstructFromString(name));
    // Lookups search every loaded database, so one that no dialog holds any
    // more would keep answering in the old language: it goes now.
    HandleObjectInfo* const old = previous.GetHandleObjectInfo();
    // Must follow the re-pointing, because until then this dialog's own lock counts. Another
    // dialog holding a lock keeps the database loaded, and so does a call from outside the main
    // thread.
    if (old && Thread::IsMainThread() && old->IsLoaded() && old->GetLockCount() == 0)
        old->Unload();
    return true;
}

// Loads only when the handle moved: calling again with the same language does not ask for the load
// a second time.
void Dlg::UpdateExternalLangDB(const String& language) {
    if (PointExternalLangDB(language))
        mhLangDB.EnsureLoaded();
}

// Never null: while the external database is unavailable, the dialog's own one answers.
LanguageDB* Dlg::GetLangDB() {
    if (mFlags.mFlags & kFlagExternalLangDB) {
        if (LanguageDB* const external = mhLangDB.Get())
            return external;
    }
    return &mLangDB;
}

MetaClassDescription* Dlg::GetTaskOwnerDescription() const { return ::GetMetaClassDescription<Dlg>(); }

// Each node was indexed as it joined, whole.
void Dlg::CompleteRead(MetaStream* stream) {
    RebuildChildOwnerIndex();
    if (PointExternalLangDB(DialogSystemPreferenceCallbacks::GetGameLanguage())) {
        // A read may run off the main thread, so the load is requested along with the stream where
        // UpdateExternalLangDB loads directly.
        if (HandleObjectInfo* const database = mhLangDB.GetHandleObjectInfo())
            database->RequestLoad(stream);
    }
    // Set on every read, whatever the flags, from the mName that the members step has just filled.
    mhPreloadData.SetObject(ResourceAddress::ConstructFromSymbol(GetPreloadDataName(mName)));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Dlg>::Build(MetaClassDescription& description) {
    // Static because the description goes on using both arrays after Build returns.
    static MetaMemberDescription members[14];
    static MetaOperationDescription operations[8];
    description.mpExt = Dlg::kExtension;
    description.mFlags |= kDlgDescriptionFlags;
    constexpr uint32_t kBase = MemberFlag_BaseClass;
    constexpr uint32_t kTagged = MemberFlag_Tagged;
    // mhLangDB and mhPreloadData are left out on purpose of the layout: they are not stored but
    // derived again after a read. Dlg has virtual functions and several bases, so offsetof on it
    // is only conditionally supported, hence the warning turned off around this code.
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
    // A member added to the layout needs the array size above raised as well; this stops the build
    // when the two differ. The operations have the same check below.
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
    // The classes a dialog file names are known by then.
    GetMetaClassDescription<DlgFolder>();
    DescribeDlgClasses();
}

namespace {

// A dialog made as a copy through its description is a new, empty one.
void ConstructEmptyDialog(void* address, const void*) {
    // The source is ignored because Dlg cannot be copied: its nodes and folders have a single
    // owner. The new dialog joins the global list like any other.
    if (address)
        new (address) Dlg();
}

// Starts from the standard table and replaces only the copy entry, so the other object operations
// stay those of an ordinary class.
constexpr MetaObjectOperations MakeDialogOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<Dlg>::MakeTable();
    table.mpCopyConstruct = &ConstructEmptyDialog;
    return table;
}

// Built at compile time, so the address handed out below is usable even while other static objects
// are still being initialised.
constexpr MetaObjectOperations kDialogOperations = MakeDialogOperations();

} // namespace

const MetaObjectOperations* MetaClassBuilder<Dlg>::GetObjectOperations() { return &kDialogOperations; }
#pragma GCC diagnostic pop
