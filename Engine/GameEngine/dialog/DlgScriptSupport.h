#pragma once

// What the dialog script functions lean on: node kinds by name, the blocking
// default of new script nodes, and the per-kind property module files of
// dialog objects.

#include <cstdint>
#include <span>

class ResourceConcreteLocation;
class String;

// Node kind numbers 1 to 18, and the numbers callers take for "every node"
// and the children of choices and conditional nodes.
enum DlgNodeKindNumber : int32_t {
    eDlgKindCancelChoices = 15,
    eDlgKindNone = 20,
    eDlgKindAll = 21,
    eDlgKindChoicesChild = 22,
    eDlgKindConditionalChild = 23,
};

// The kind a name gives, letter case aside ("Cancel Choices" is 15); any
// other name gives eDlgKindNone.
int32_t DlgNodeKindFromName(const String& name);

// The blocking flag new script nodes take.
bool DlgScriptNodeBlockingDefault();
void DlgSetScriptNodeBlockingDefault(bool bBlocking);

struct DlgPropertyModuleFile {
    const char* mpName;
    int32_t mKind;
};
// The module files that start empty, in creation order.
std::span<const DlgPropertyModuleFile> GetDlgPropertyModuleFiles();

// Writes an empty set for each module file the location lacks, then adds the
// default keys of the script-output, output-index, outdated-chore and
// production files (to the stored sets when they exist).
void CreateDlgPropertyModuleFiles(ResourceConcreteLocation& location);
