// TEMPORARY STUB
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/dialog/DlgConditionSet.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/properties/PropertySet.h"
// The WeakPointerID base starts afresh, so weak references to the source do not follow the new
// object.
DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions&) : WeakPointerID() {}
// Defined out of line because destroying the unique_ptr needs Rule as a complete type, which the
// header only declares.
DlgVisibilityConditions::~DlgVisibilityConditions() {}
void MetaClassBuilder<DlgDownstreamVisibilityConditions>::Build(MetaClassDescription&) {}
void MetaClassBuilder<DlgVisibilityConditions>::Build(MetaClassDescription&) {}
void MetaClassBuilder<DlgVisibilityConditionsOwner>::Build(MetaClassDescription&) {}
DlgConditionSet::DlgConditionSet(const DlgConditionSet&) {}
DlgConditionSet::~DlgConditionSet() {}
// The leading :: reaches the free template, which the member of the same name would otherwise
// hide.
MetaClassDescription* DlgConditionSet::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgConditionSet>(); }
void MetaClassBuilder<DlgConditionSet>::Build(MetaClassDescription&) {}
// The static table is shared by all calls, so its address stays valid.
const MetaObjectOperations* MetaClassBuilder<DlgConditionSet>::GetObjectOperations() { static MetaObjectOperations o{}; return &o; }
