#pragma once

// What the bundle's files (entries, format, saving, copy jobs) use of one
// another. Not for callers outside this folder.

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/metastream/MetaStreamBinary.h"

namespace ResourceBundleInternal {

// The name text, or the name's hash when the text is not known.
inline const char* EntryLabel(const ResourceBundle::ResourceInfo& entry) {
    return entry.mNameText[0] ? entry.mNameText : entry.mResNameSymbol.AsCrcText();
}

inline HandleObjectInfoRegistry* Registry() { return HandleObjectInfoRegistry::Get(); }

inline MetaStream_Binary* AsBinary(MetaStream* stream) {
    return stream && stream->GetStreamType() == 0 ? static_cast<MetaStream_Binary*>(stream) : nullptr;
}

} // namespace ResourceBundleInternal
