// TEMPORARY STUB
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/dialog/DlgConditionSet.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgObjectProps.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/properties/PropertySet.h"
void CollectDlgNodePropsParents(int32_t, int32_t, std::vector<Handle<PropertySet>>&) {}
void CollectDlgChildPropsParents(int32_t, int32_t, std::vector<Handle<PropertySet>>&) {}
void CollectDlgFolderPropsParents(int32_t, std::vector<Handle<PropertySet>>&) {}
DlgObjectProps::DlgObjectProps(const DlgObjectProps&) {}
DlgObjectProps::~DlgObjectProps() {}
PropertySet* DlgObjectProps::FindProps(int32_t) const { return nullptr; }
void DlgObjectPropsOwner::UpdatePropsParents(int32_t) {}
void MetaClassBuilder<DlgObjectProps>::Build(MetaClassDescription&) {}
void MetaClassBuilder<DlgObjectPropsOwner>::Build(MetaClassDescription&) {}
const MetaObjectOperations* MetaClassBuilder<DlgObjectPropsOwner>::GetObjectOperations() { static MetaObjectOperations o{}; return &o; }
DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions&) : WeakPointerID() {}
DlgVisibilityConditions::~DlgVisibilityConditions() {}
void MetaClassBuilder<DlgDownstreamVisibilityConditions>::Build(MetaClassDescription&) {}
void MetaClassBuilder<DlgVisibilityConditions>::Build(MetaClassDescription&) {}
void MetaClassBuilder<DlgVisibilityConditionsOwner>::Build(MetaClassDescription&) {}
DlgConditionSet::DlgConditionSet(const DlgConditionSet&) {}
DlgConditionSet::~DlgConditionSet() {}
MetaClassDescription* DlgConditionSet::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgConditionSet>(); }
void MetaClassBuilder<DlgConditionSet>::Build(MetaClassDescription&) {}
const MetaObjectOperations* MetaClassBuilder<DlgConditionSet>::GetObjectOperations() { static MetaObjectOperations o{}; return &o; }
PropertySet* DlgObjectProps::GetProps(int32_t) { return nullptr; }
