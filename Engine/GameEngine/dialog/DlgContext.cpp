#include "GameEngine/dialog/DlgContext.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/properties/PropertySet.h"

DlgContext::DlgContext(const Handle<Dlg>& dialog, RunMode runMode, const Handle<PropertySet>& properties)
    : mhDlg(dialog), mRunMode(runMode), mhProperties(properties) {}

Dlg* DlgContext::GetDlg() const { return mhDlg.Get(); }

void* DlgContext::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }

void DlgContext::operator delete(void* block) noexcept { EngineHeap::Free(block); }
