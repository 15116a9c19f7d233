#pragma once

// Descriptions of the intrinsic types (bool, the eight integer types, float,
// double, String) and of Symbol, with the meta operations they carry:
// Serialize, ToString, FromString, Equivalence, ComputeChecksum and
// ConvertFrom.
//
// Include this header wherever GetMetaClassDescription<T>() is used with one
// of these types: the builders below must be the ones every translation unit
// sees. The intrinsic types are named by their plain names ("int32",
// "uint64"...), String and Symbol by their run-time class names.

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class String;

ENGINE_CLASS_TYPE_NAME(String);
ENGINE_CLASS_TYPE_NAME(Symbol);

// Preset flags of the intrinsic types: the basic-type bit on bool, int32,
// float and String; every scalar is written without a block.
inline constexpr uint32_t kMetaFlagsBasicScalar = MetaFlag_NoBlock | MetaFlag_BasicType;
inline constexpr uint32_t kMetaFlagsScalar = MetaFlag_NoBlock;
inline constexpr uint32_t kMetaFlagsString = MetaFlag_BasicType;
// Symbol: no block, and the bit it shares with ToolProps.
inline constexpr uint32_t kMetaFlagsSymbol = MetaFlag_NoBlock | MetaFlag_SymbolOrToolProps;

#define ENGINE_INTRINSIC_META_BUILDER(Type, Name, Flags)            \
    template <>                                                     \
    struct MetaClassBuilder<Type> {                                 \
        static constexpr uint32_t kPresetFlags = Flags;             \
        static constexpr const char* kTypeName = Name;              \
        static void Build(MetaClassDescription& description);      \
    }

ENGINE_INTRINSIC_META_BUILDER(bool, "bool", kMetaFlagsBasicScalar);
ENGINE_INTRINSIC_META_BUILDER(int8_t, "int8", kMetaFlagsScalar);
ENGINE_INTRINSIC_META_BUILDER(uint8_t, "uint8", kMetaFlagsScalar);
ENGINE_INTRINSIC_META_BUILDER(int16_t, "int16", kMetaFlagsScalar);
ENGINE_INTRINSIC_META_BUILDER(uint16_t, "uint16", kMetaFlagsScalar);
ENGINE_INTRINSIC_META_BUILDER(int32_t, "int32", kMetaFlagsBasicScalar);
ENGINE_INTRINSIC_META_BUILDER(uint32_t, "uint32", kMetaFlagsScalar);
ENGINE_INTRINSIC_META_BUILDER(int64_t, "int64", kMetaFlagsScalar);
ENGINE_INTRINSIC_META_BUILDER(uint64_t, "uint64", kMetaFlagsScalar);
ENGINE_INTRINSIC_META_BUILDER(float, "float", kMetaFlagsBasicScalar);
ENGINE_INTRINSIC_META_BUILDER(double, "double", kMetaFlagsScalar);

#undef ENGINE_INTRINSIC_META_BUILDER

template <>
struct MetaClassBuilder<String> {
    static constexpr uint32_t kPresetFlags = kMetaFlagsString;
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<Symbol> {
    static constexpr uint32_t kPresetFlags = kMetaFlagsSymbol;
    static void Build(MetaClassDescription& description);
};

// Builds and registers every description of this header and of the small
// value types (MetaValueTypes.h). Static initialisation does it once; call it
// again after the registry was shut down so the types can be found by name
// before anyone asks for them.
void RegisterIntrinsicMetaClassDescriptions();
