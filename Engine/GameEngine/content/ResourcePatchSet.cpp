#include "GameEngine/content/ResourcePatchSet.h"

#include "GameEngine/resources/ResourceConcreteLocation.h"

ResourcePatchSet::ResourcePatchSet() = default;
ResourcePatchSet::~ResourcePatchSet() = default;
void ResourcePatchSet::Print() const {}
void ResourcePatchSet::AddPair(Symbol source, Symbol destination) { mPairs.PushBack(SetData{source, destination}); }
bool ResourcePatchSet::Enable(bool, bool) { return false; }
bool ResourcePatchSet::Disable(bool, DCArray<Symbol>*) { return false; }
bool ResourcePatchSet::UnloadResources(DCArray<Symbol>*) { return false; }
void ResourcePatchSet::LocateResource(Ptr<ResourceConcreteLocation>& out, Symbol) { out = nullptr; }
void ResourcePatchSet::GetResourceAddress(ResourceAddress&, Symbol) {}
bool ResourcePatchSet::GetResourceAddresses(ResourceAddressMap&, const String*) { return false; }
Ptr<ResourcePatchSet> ResourcePatchSet::Find(Symbol) { return nullptr; }
void ResourcePatchSet::GetAllNames(std::set<Symbol>&) {}
void ResourcePatchSet::GetAll(std::map<Symbol, Ptr<ResourcePatchSet>>&) {}
void ResourcePatchSet::GetPending(std::vector<Ptr<ResourcePatchSet>>&) {}
bool ResourcePatchSet::IsPending(const ResourcePatchSet*) { return false; }
void ResourcePatchSet::DestroyAll() {}
void ResourcePatchSet::SetPreferencesProvider(PreferencesProvider) {}
void ResourcePatchSet::SetSoundHooks(const SoundHooks&) {}
