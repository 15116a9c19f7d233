/*
 * Translates node kind names into kind numbers, gives access to the blocking default of script
 * nodes, and fills a resource location with the property module files. Two constant tables drive
 * the name lookup and most of the file creation. The remaining module files are handled one by one
 * after the table, since most of them start with default keys.
 */
#include "GameEngine/dialog/DlgScriptSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/EnginePreferences.h"

namespace {

struct KindName {
    const char* mpName;
    int32_t mKind;
};

// Names here must be lower case, because the comparison folds only the caller's text; an entry
// with a capital letter could not match.
constexpr KindName kKindNames[] = {
    {"choices", 1},
    {"conditional", 2},
    {"chore", 3},
    {"exchange", 4},
    {"exit", 5},
    {"idle", 6},
    {"jump", 7},
    {"logic", 8},
    {"script", 9},
    {"sequence", 10},
    {"start", 11},
    {"text", 12},
    {"wait", 13},
    {"notes", 14},
    {"cancel choices", eDlgKindCancelChoices},
    {"parallel", 16},
    {"marker", 17},
    {"storyboard", 18},
    {"all", eDlgKindAll},
    {"choices child", eDlgKindChoicesChild},
    {"conditional child", eDlgKindConditionalChild},
};

// Object groups that are no node kind: everything, every node, every child.
constexpr int32_t kAllObjects = 1000;
constexpr int32_t kAllNodes = 1001;
constexpr int32_t kAllChildren = 1002;

// The second value is not a unique key: the "all" and "Folder" files both carry kAllObjects. The
// rows are not in numeric order either, so search the whole table.
constexpr DlgPropertyModuleFile kModuleFiles[] = {
    {"module_dlgProps_all.prop", kAllObjects},
    {"module_dlgProps_allNodes.prop", kAllNodes},
    {"module_dlgProps_allChildren.prop", kAllChildren},
    {"module_dlgProps_CancelChoices.prop", eDlgKindCancelChoices},
    {"module_dlgProps_Choices.prop", 1},
    {"module_dlgProps_Chore.prop", 3},
    {"module_dlgProps_Conditional.prop", 2},
    {"module_dlgProps_Exchange.prop", 4},
    {"module_dlgProps_Exit.prop", 5},
    {"module_dlgProps_Idle.prop", 6},
    {"module_dlgProps_Jump.prop", 7},
    {"module_dlgProps_Logic.prop", 8},
    {"module_dlgProps_Notes.prop", 14},
    {"module_dlgProps_Script.prop", 9},
    {"module_dlgProps_Sequence.prop", 10},
    {"module_dlgProps_Start.prop", 11},
    {"module_dlgProps_Text.prop", 12},
    {"module_dlgProps_Wait.prop", 13},
    {"module_dlgProps_Marker.prop", 17},
    {"module_dlgProps_Parallel.prop", 16},
    {"module_dlgProps_StoryBoard.prop", 18},
    {"module_dlgProps_Choice.prop", 100},
    {"module_dlgProps_PreChoice.prop", 101},
    {"module_dlgProps_PostChoice.prop", 102},
    {"module_dlgProps_Case.prop", 104},
    {"module_dlgProps_Element.prop", 103},
    {"module_dlgProps_PElement.prop", 106},
    {"module_dlgProps_Folder.prop", kAllObjects},
};

// Folds A to Z only, whatever the locale; other bytes pass through unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const char* text, const char* lower) {
    for (; *text && *lower; ++text, ++lower) {
        if (LowerAscii(*text) != *lower)
            return false;
    }
    // The loop stops at the end of the shorter text, so they are equal only if both ended.
    // "choices" against "choices child" stops at the terminator against a space and fails.
    return *text == *lower;
}

void EnsureModuleFile(ResourceConcreteLocation& location, const char* name, PropertySet& defaults) {
    LoadPropertySetFromLocation(location, String(name), defaults, 0);
}

} // namespace

// An empty or unknown name gives eDlgKindNone, which the callback setters take as a request to
// change nothing.
int32_t DlgNodeKindFromName(const String& name) {
    for (const KindName& entry : kKindNames) {
        if (EqualsIgnoringCase(name.c_str(), entry.mpName))
            return entry.mKind;
    }
    return eDlgKindNone;
}

bool DlgScriptNodeBlockingDefault() { return DlgNodeScript::BlockingDefault(); }

// BlockingDefault() is assignable, so this and the getter above work on the same setting.
void DlgSetScriptNodeBlockingDefault(bool bBlocking) { DlgNodeScript::BlockingDefault() = bBlocking; }

// The span views a constant table with static storage, so it stays valid after the return.
std::span<const DlgPropertyModuleFile> GetDlgPropertyModuleFiles() { return kModuleFiles; }

void CreateDlgPropertyModuleFiles(ResourceConcreteLocation& location) {
    for (const DlgPropertyModuleFile& file : kModuleFiles) {
        const Symbol name(file.mpName);
        // A file that already exists keeps its contents; running this again adds only the missing
        // ones.
        if (location.HasResource(name))
            continue;
        PropertySet empty;
        // Marked readable only once the write has succeeded. A failed write leaves the state alone
        // and the loop goes on to the next file.
        if (WritePropertySetAt(location, String(file.mpName), empty))
            location.SetResourceState(name, kResourceStateReadable);
    }
    // The files from here on are not in kModuleFiles, so GetDlgPropertyModuleFiles does not list
    // them. Each gets a set of its own, so no default key carries over into the next file.
    PropertySet scriptOutput;
    scriptOutput.SetKeyValue<bool>(Symbol("Include In Script Output"), true);
    EnsureModuleFile(location, "module_dlgProps_ScriptOutput.prop", scriptOutput);
    PropertySet outputIndex;
    outputIndex.SetKeyValue<int32_t>(Symbol("Output Index"), DlgNodeStart::kNoOutputIndex);
    EnsureModuleFile(location, "module_dlgProps_OutputIndex.prop", outputIndex);
    PropertySet outdatedChore;
    outdatedChore.SetKeyValue<bool>(Symbol("Chore Out Of Date"), false);
    outdatedChore.SetKeyValue<bool>(Symbol("Recently Updated"), false);
    EnsureModuleFile(location, "module_dlgProps_OutdatedChore.prop", outdatedChore);
    PropertySet production;
    EnsureModuleFile(location, "module_dlgProps_production_allNodes.prop", production);
}
