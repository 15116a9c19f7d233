#pragma once

// The run-time type name of every described type, spelled as the Windows
// compiler's typeid(T).name() spells it: "class Scene", "struct Foo",
// "unsigned __int64", "char const *", "class DCArray<class String>",
// "class Map<unsigned int,class SerializedVersionInfo,struct std::less<unsigned int> >".
// Type Symbols and version-record names are built from these names and stored
// in files, so they must not depend on the compiler that builds the engine.
//
// A type declares its name once, next to its definition:
//     ENGINE_CLASS_TYPE_NAME(Scene)          -> "class Scene"
//     ENGINE_STRUCT_TYPE_NAME(Foo)           -> "struct Foo"
//     ENGINE_ENUM_TYPE_NAME(BlendMode)       -> "enum BlendMode"
//     ENGINE_TYPE_NAME(Odd, "class Odd")     -> any spelling
// A class template composes the names of its arguments:
//     template <class T> struct TypeName<DCArray<T>> {
//         static const char* Get() { static const char* const name = ComposeTemplateTypeName<T>("class DCArray"); return name; }
//     };
// A type without a declared name does not compile: there is no fallback to
// the building compiler's own name.

#include <cstddef>

template <class T>
struct TypeName;   // specialised per type; Get() returns a permanent text

namespace TypeNameDetail {
// Interns "<head><<arg0>,<arg1>...>" with the Windows compiler's spacing:
// a closing '>' that follows another '>' is preceded by a space.
const char* ComposeTemplate(const char* head, const char* const* args, size_t count);
// Interns `inner` followed by `suffix` (" *", " const", " &", "[N]"...).
const char* ComposeSuffix(const char* inner, const char* suffix);
}

template <class... Args>
const char* ComposeTemplateTypeName(const char* head) {
    const char* const args[] = {TypeName<Args>::Get()...};
    return TypeNameDetail::ComposeTemplate(head, args, sizeof...(Args));
}

template <class T>
inline const char* GetTypeName() {
    return TypeName<T>::Get();
}

#define ENGINE_TYPE_NAME(Type, Text)                              \
    template <>                                                   \
    struct TypeName<Type> {                                       \
        static constexpr const char* Get() { return Text; }       \
    }
#define ENGINE_CLASS_TYPE_NAME(Type) ENGINE_TYPE_NAME(Type, "class " #Type)
#define ENGINE_STRUCT_TYPE_NAME(Type) ENGINE_TYPE_NAME(Type, "struct " #Type)
#define ENGINE_ENUM_TYPE_NAME(Type) ENGINE_TYPE_NAME(Type, "enum " #Type)

// Fundamental types. The engine's 64-bit integers are __int64 on the Windows
// compiler whichever of long and long long the building compiler uses.
ENGINE_TYPE_NAME(void, "void");
ENGINE_TYPE_NAME(bool, "bool");
ENGINE_TYPE_NAME(char, "char");
ENGINE_TYPE_NAME(signed char, "signed char");
ENGINE_TYPE_NAME(unsigned char, "unsigned char");
ENGINE_TYPE_NAME(wchar_t, "wchar_t");
ENGINE_TYPE_NAME(char16_t, "char16_t");
ENGINE_TYPE_NAME(char32_t, "char32_t");
ENGINE_TYPE_NAME(short, "short");
ENGINE_TYPE_NAME(unsigned short, "unsigned short");
ENGINE_TYPE_NAME(int, "int");
ENGINE_TYPE_NAME(unsigned int, "unsigned int");
ENGINE_TYPE_NAME(long, "__int64");
ENGINE_TYPE_NAME(unsigned long, "unsigned __int64");
ENGINE_TYPE_NAME(long long, "__int64");
ENGINE_TYPE_NAME(unsigned long long, "unsigned __int64");
ENGINE_TYPE_NAME(float, "float");
ENGINE_TYPE_NAME(double, "double");

// Compound spellings as they appear inside pointers and template arguments.
// typeid itself drops top-level const; GetMetaClassDescription does the same.
template <class T>
struct TypeName<const T> {
    static const char* Get() { static const char* const name = TypeNameDetail::ComposeSuffix(TypeName<T>::Get(), " const"); return name; }
};
template <class T>
struct TypeName<T*> {
    static const char* Get() { static const char* const name = TypeNameDetail::ComposeSuffix(TypeName<T>::Get(), " *"); return name; }
};
template <class T>
struct TypeName<T&> {
    static const char* Get() { static const char* const name = TypeNameDetail::ComposeSuffix(TypeName<T>::Get(), " &"); return name; }
};

// Standard library templates that engine containers name in their arguments.
namespace std {
template <class T>
struct less;
template <class A, class B>
struct pair;
}
template <class T>
struct TypeName<std::less<T>> {
    static const char* Get() { static const char* const name = ComposeTemplateTypeName<T>("struct std::less"); return name; }
};
template <class A, class B>
struct TypeName<std::pair<A, B>> {
    static const char* Get() { static const char* const name = ComposeTemplateTypeName<A, B>("struct std::pair"); return name; }
};
