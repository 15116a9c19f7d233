// Script functions over resource bundles: create, fetch, remove and list the
// resources a bundle holds. The bundle argument is its name (the extension
// "bundle" added to a bare name), a Symbol or a handle object; a bundle that
// cannot be had gives nil, false or an empty table.

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <vector>

namespace {

// The bundle of the first argument, loaded on demand; null when it cannot be
// had. A handle of another type is reported by the reader, not read.
ResourceBundle* GetBundle(const ScriptCall& call) {
    if (call.IsNil(1)) {
        call.ArgError(1, "no bundle given");
        return nullptr;
    }
    return call.GetHandleOf<ResourceBundle>(1).Get();
}

// The type the list is limited to: a registered extension, else a type name
// or its Symbol; null (every entry) when none is registered.
MetaClassDescription* GetListedType(const ScriptCall& call, int arg) {
    if (call.IsNil(arg))
        return nullptr;
    if (call.IsStringValue(arg))
        if (MetaClassDescription* const type = FindMetaClassDescriptionByExtension(call.ToText(arg).c_str()))
            return type;
    return FindMetaClassDescription(call.GetSymbol(arg));
}

} // namespace

SCRIPT_FUNCTION(BundleCreateResource) {
    ResourceBundle* const bundle = GetBundle(call);
    const String name = call.ToText(2);
    if (!IsSafeResourceFileName(name)) {
        call.ArgError(2, "refused the entry name");
        return call.ReturnNil();
    }
    MetaClassDescription* const type = FindMetaClassDescriptionByExtension(name.GetExtension().c_str());
    return call.ReturnHandle(bundle && type ? bundle->CreateResource(name, type) : HandleBase());
}

SCRIPT_FUNCTION(BundleRemoveResource) {
    ResourceBundle* const bundle = GetBundle(call);
    const Symbol name = call.GetSymbol(2);
    return call.ReturnBool(bundle && bundle->RemoveResource(name));
}

SCRIPT_FUNCTION(BundleGetResource) {
    ResourceBundle* const bundle = GetBundle(call);
    const Symbol name = call.GetSymbol(2);
    const HandleBase handle = bundle ? bundle->GetResource(name) : HandleBase();
    return call.ReturnHandle(handle.EnsureLoaded() ? handle : HandleBase());
}

SCRIPT_FUNCTION(BundleGetResources) {
    ResourceBundle* const bundle = GetBundle(call);
    MetaClassDescription* const type = GetListedType(call, 2);
    Set<Symbol> names;
    if (bundle)
        bundle->GetResources(names, type);
    const std::vector<Symbol> listed(names.begin(), names.end());
    return call.ReturnArray(int32_t(listed.size()), [&](int32_t i) { call.PushSymbol(listed[size_t(i)]); });
}

SCRIPT_COLLECTION(Bundle,
    SCRIPT_ENTRY(BundleCreateResource),
    SCRIPT_ENTRY(BundleRemoveResource),
    SCRIPT_ENTRY(BundleGetResource),
    SCRIPT_ENTRY(BundleGetResources))
