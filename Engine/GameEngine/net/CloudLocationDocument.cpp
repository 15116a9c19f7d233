// The location document: the local manifest and the body of every sync
// request, and what a service answer or a manifest changes in a location.

#include "GameEngine/net/NetworkCloudSync.h"

#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

namespace {

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;
using JsonValue = rapidjson::Value;

// The position in each table is the numeric value it stands for, so entries may move only together
// with their enum. Type and action words are also matched on reading: after a changed type word
// older manifests are refused, and a changed action word reads as 0.
const char* const kTypeNames[] = {"", "userdatasync", "userdatastore", "contentpatch", "contentdlc", "toolsync"};
const char* const kFileActionNames[] = {"invalid", "noaction", "upload",  "download", "delete",
                                        "conflict", "delete_on_server", "deleted", "error"};
const char* const kFileStateNames[] = {"", "new", "changed", "deleted", "unchanged"};
const char* const kSyncActionNames[] = {"none", "Sync", "Resync", "Commit"};

// The service's word for a digest it does not know.
const char* const kUnknownDigest = "unknown";

// N comes from the table itself, so the range test follows its length: of the five state names, 4
// gives "unchanged", while 5 and -1 give an empty string, not null.
template <size_t N>
const char* NameOf(const char* const (&names)[N], int32_t value) {
    return value >= 0 && size_t(value) < N ? names[value] : "";
}

// The search starts at `first`, which lets ParseTypeName pass over the empty word at 0. No match
// gives 0, which for an action is the same value as "invalid".
template <size_t N>
int32_t ValueOf(const char* const (&names)[N], const String& name, int32_t first) {
    for (size_t i = size_t(first); i < N; ++i)
        if (name == names[i])
            return int32_t(i);
    return 0;
}

// `object` must be a JSON object, as FindMember asserts. The pointer leads into the document and
// lasts no longer than it; null means the member is absent, not that it holds a JSON null.
const JsonValue* Member(const JsonValue& object, const char* name) {
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

String StringMember(const JsonValue& object, const char* name) {
    const JsonValue* const value = Member(object, name);
    return value && value->IsString() ? String(value->GetString(), value->GetStringLength()) : String();
}

// Only a whole number counts: 12 gives 12, while 12.0, "12" and an absent member all give 0, which
// the caller can't tell from a real zero.
int64_t IntegerMember(const JsonValue& object, const char* name) {
    const JsonValue* const value = Member(object, name);
    return value && value->IsInt64() ? value->GetInt64() : 0;
}

bool IsStringEqual(const JsonValue* value, const String& text) {
    return value && value->IsString() && String(value->GetString(), value->GetStringLength()) == text;
}

bool IsAction(int32_t action, std::initializer_list<int32_t> actions) {
    for (const int32_t a : actions)
        if (action == a)
            return true;
    return false;
}

// A name the service gives a file: a plain name, and when the location was
// registered with patterns, one of them matches it (a file the location
// already lists is known).
bool IsAcceptedFileName(const CloudLocation& location, const String& name) {
    // Tested first, so even a name the location already lists is refused when it is not a plain
    // one.
    if (!IsSafeResourceFileName(name))
        return false;
    if (location.mNamePatterns.empty() || location.mFiles.find(name) != location.mFiles.end())
        return true;
    for (const String& pattern : location.mNamePatterns)
        if (pattern.WildcardMatch(name))
            return true;
    return false;
}

// Sorts a newly read action into the file's current and pending slots. During a Commit, a file
// whose action is not Invalid keeps it and the new one waits as pending; otherwise the new one
// becomes current at once. Outside a Commit the new action becomes the pending one, and a Sync
// then copies the pending one to the current one.
void ApplyAction(CloudLocation& location, CloudFileInfo& file, int32_t action, bool localManifest) {
    if (location.mSyncAction == eCloudSyncAction_Commit) {
        if (file.mAction != eCloudFileAction_Invalid) {
            file.mPendingAction = action;
        } else {
            file.mAction = action;
            file.mPendingAction = eCloudFileAction_NoAction;
        }
    } else {
        // A conflict does not displace the pending action when it comes from the local manifest or
        // when the file awaits deletion on the server. For example, if a Sync answer says
        // "conflict" for a file pending delete_on_server, that stays pending and mAction becomes
        // delete_on_server too.
        const bool keepPending =
            action == eCloudFileAction_Conflict &&
            (localManifest || file.mPendingAction == eCloudFileAction_DeleteOnServer);
        if (!keepPending)
            file.mPendingAction = action;
        if (location.mSyncAction == eCloudSyncAction_Sync)
            file.mAction = file.mPendingAction;
    }
    // The flag is only raised here, so one file with work is enough and later files can't clear
    // it. It goes by the pending action: one that a Commit put straight into mAction leaves
    // NoAction pending and does not raise it.
    if (IsAction(file.mPendingAction, {eCloudFileAction_Upload, eCloudFileAction_Download, eCloudFileAction_Delete}))
        location.mFlags |= CloudLocation::kTransfersNeeded;
}

} // namespace

const char* NetworkCloudSync::GetTypeName(int32_t type) { return NameOf(kTypeNames, type); }
const char* NetworkCloudSync::GetFileActionName(int32_t action) { return NameOf(kFileActionNames, action); }
const char* NetworkCloudSync::GetFileStateName(int32_t state) { return NameOf(kFileStateNames, state); }
const char* NetworkCloudSync::GetSyncActionName(int32_t action) { return NameOf(kSyncActionNames, action); }
int32_t NetworkCloudSync::ParseTypeName(const String& name) { return ValueOf(kTypeNames, name, 1); }
int32_t NetworkCloudSync::ParseFileActionName(const String& name) { return ValueOf(kFileActionNames, name, 0); }

String NetworkCloudSync::WriteLocationDocument(const CloudLocation& location) {
    // An empty file that exists is not listed (an absent one is), and the
    // count is of the files listed, so the document reads back.
    const Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(location.mConcreteLocationName);
    // Collected before writing, because "numfiles" goes out ahead of the array it counts.
    std::vector<const CloudFileInfo*> listed;
    for (const auto& [name, file] : location.mFiles)
        if (!(file.mSize == 0 && root && root->HasResource(Symbol(file.mFileName))))
            listed.push_back(&file);

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const auto text = [&writer](const String& value) { writer.String(value.data(), rapidjson::SizeType(value.size())); };
    writer.StartObject();
    writer.Key("type");
    writer.String(GetTypeName(location.mType));
    writer.Key("location");
    text(location.mName);
    writer.Key("status");
    // ParseLocationDocument refuses any other status, and any document without integer "conflicts"
    // and "errors", so a manifest needs these fixed values to be read again.
    writer.String("success");
    writer.Key("numfiles");
    writer.Int64(int64_t(listed.size()));
    writer.Key("conflicts");
    writer.Int(0);
    writer.Key("errors");
    writer.Int(0);
    writer.Key("files");
    writer.StartArray();
    for (const CloudFileInfo* file : listed) {
        writer.StartObject();
        writer.Key("action");
        writer.String(GetFileActionName(file->mAction));
        writer.Key("filename");
        text(file->mFileName);
        writer.Key("hash");
        text(file->mHash);
        writer.Key("size");
        writer.Int64(file->mSize);
        writer.Key("filetime");
        writer.Int64(file->mFileTime);
        writer.Key("prevfiletime");
        writer.Int64(file->mPrevFileTime);
        writer.Key("prevhash");
        text(file->mPrevHash);
        writer.Key("serverhash");
        text(file->mServerHash);
        writer.Key("state");
        if (file->mState > eCloudFileState_Unknown && file->mState <= eCloudFileState_Unchanged)
            writer.String(GetFileStateName(file->mState));
        else
            writer.Null();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return String(buffer.GetString(), buffer.GetSize());
}

// Works in two passes: everything that can refuse the document is tested before the location is
// touched, so false leaves it as it was. After that, a bad file entry is skipped or marked and the
// result is still true. Files the document does not name keep their entries.
bool NetworkCloudSync::ParseLocationDocument(CloudLocation& location, const String& text, bool localManifest) {
    rapidjson::Document document;
    // Iterative: nesting depth costs heap, not stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError() || !document.IsObject())
        return false;
    if (!IsStringEqual(Member(document, "location"), location.mName))
        return false;
    // Ties an answer to its request; 0 means there is nothing to match. WriteLocationDocument
    // writes no "requestid", so its output can be read back only while mRequestId is 0.
    if (location.mRequestId != 0) {
        const JsonValue* const id = Member(document, "requestid");
        if (!id || !id->IsInt64() || id->GetInt64() != location.mRequestId)
            return false;
    }
    if (!IsStringEqual(Member(document, "status"), String("success")))
        return false;
    const JsonValue* const errors = Member(document, "errors");
    const JsonValue* const conflicts = Member(document, "conflicts");
    const JsonValue* const count = Member(document, "numfiles");
    if (!errors || !errors->IsInt() || !conflicts || !conflicts->IsInt() || !count || !count->IsInt64() ||
        count->GetInt64() < 0)
        return false;
    const JsonValue* const typeName = Member(document, "type");
    const int32_t type = typeName && typeName->IsString()
                             ? ParseTypeName(String(typeName->GetString(), typeName->GetStringLength()))
                             : 0;
    // A location without a type takes the document's; one with a type accepts only the same.
    if (type == eCloudLocation_None || (location.mType != eCloudLocation_None && location.mType != type))
        return false;

    const JsonValue* const files = Member(document, "files");
    if (count->GetInt64() != 0) {
        if (!files || !files->IsArray() || int64_t(files->Size()) != count->GetInt64())
            return false;
        // The loop that applies the files calls Member on each element unchecked, so it relies on
        // this one having found them all to be objects.
        for (const JsonValue& element : files->GetArray()) {
            const JsonValue* const name = element.IsObject() ? Member(element, "filename") : nullptr;
            if (!name || !name->IsString())
                return false;
        }
    } else if (files && !files->IsNull() && !(files->IsArray() && files->Empty())) {
        // With a count of 0, "files" may be absent, null or an empty array; anything else
        // contradicts the count.
        return false;
    }

    location.mType = type;
    location.mErrorCount = errors->GetInt();
    location.mConflictCount = conflicts->GetInt();
    if (count->GetInt64() == 0)
        return true;
    for (const JsonValue& element : files->GetArray()) {
        const String name = StringMember(element, "filename");
        if (!IsAcceptedFileName(location, name)) {
            location.mErrorText = NetworkCloudSyncFileManager::kUnsafeName;
            continue;
        }
        // Makes an entry for a file not listed before. For a listed one, members the document
        // lacks reset the fields below to empty or 0.
        CloudFileInfo& file = location.mFiles[name];
        file.mFileName = name;
        file.mUploadURL = StringMember(element, "uploadurl");
        file.mDownloadURL = StringMember(element, "downloadurl");
        file.mHandlerId = StringMember(element, "handlerid");
        file.mServerHash = StringMember(element, "serverhash");
        if (file.mServerHash == kUnknownDigest)
            file.mServerHash.clear();
        file.mServerSize = IntegerMember(element, "serversize");
        file.mServerFileTime = IntegerMember(element, "serverfiletime");
        if (!file.mServerHash.empty() && !IsCloudDigest(file.mServerHash)) {
            // A digest that is no digest would name a download: the file fails.
            file.mServerHash.clear();
            file.mUploadURL.clear();
            file.mDownloadURL.clear();
            // ApplyAction is passed over, so the action named in the document is ignored and this
            // file does not raise the transfer flag.
            file.mPendingAction = eCloudFileAction_Error;
            if (location.mSyncAction == eCloudSyncAction_Sync)
                file.mAction = eCloudFileAction_Error;
            location.mErrorText = NetworkCloudSyncFileManager::kUnsafeName;
            continue;
        }
        ApplyAction(location, file, ParseFileActionName(StringMember(element, "action")), localManifest);
    }
    return true;
}
