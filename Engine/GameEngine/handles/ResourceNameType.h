#pragma once

// Which type a resource name is taken as. The type registered for the name's
// extension decides: a caller that wants a type gets a handle of it only
// when the extension names that type, a type that starts as it (an eyes
// resource is an animation), or no type at all. A name whose extension
// names another type is refused, so that its owner can still load it.

class MetaClassDescription;
class String;

// The type registered for the extension of a resource name, or null.
MetaClassDescription* FindDescriptionForName(const String& resourceName);

// Whether an object of type `held` is one of `type` at its own address: the
// type itself, or a type whose first base, at offset 0, is.
bool TypeStartsAs(const MetaClassDescription* held, const MetaClassDescription* type);

struct NamedType {
    // The type to register the name under; null when refused. Without a
    // wanted type, the extension's type.
    MetaClassDescription* mpType = nullptr;
    // The type the extension names, or null.
    MetaClassDescription* mpNamed = nullptr;
    bool mbRefused = false;
};

// The rule above for the resource name of an address text.
NamedType TypeForName(const String& addressText, MetaClassDescription* wanted);

// The text of a refusal: `"<name>" is a file of type <named>, not of type <wanted>`.
String DescribeRefusedName(const String& addressText, const NamedType& named, const MetaClassDescription* wanted);

// Writes that refusal to the console under "Cache", for callers with no
// script to report to.
void ReportRefusedName(const String& addressText, const NamedType& named, const MetaClassDescription* wanted);
