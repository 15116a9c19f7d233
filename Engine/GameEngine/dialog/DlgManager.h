#pragma once

// The dialog-tree manager, made when dialog system 2 is in use. No dialog
// tree can run yet, so it holds no dialogs and has no classes to register;
// it finds the nodes of a dialog.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/UID.h"

#include <cstddef>
#include <cstdint>

class DlgContext;
class DlgNode;
class DlgNodeCriteria;

class DlgManager {
public:
    // A stop request held back while the manager updates: the instance and
    // how to stop it.
    struct StopCommand {
        int32_t mInstanceID = 0;
        bool mbRemoveNow = false;
        bool mbNotify = false;
    };

    // Makes the manager from the engine heap unless it exists; false when the
    // heap could not supply it.
    static bool Initialize();
    // Stops every dialog and destroys the manager; nothing when it does not exist.
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static DlgManager* Get();
    // Stops and removes every running dialog; nothing without the manager.
    static void Reset();
    // Registers the dialog-tree classes with the type registry.
    static void RegisterClasses();
    // The generator of execution ids; null without the manager.
    static UID::Generator* GetExecutionIDGenerator();

    // The first node of the context's dialog with that name that the
    // criteria accept; null when the dialog does not load or has none.
    DlgNode* FindNode(const DlgContext& context, const DlgNodeCriteria& criteria, Symbol name);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    DlgManager() = default;
    ~DlgManager() = default;
    DlgManager(const DlgManager&) = delete;
    DlgManager& operator=(const DlgManager&) = delete;

    UID::Generator mIDGenerator;
};
