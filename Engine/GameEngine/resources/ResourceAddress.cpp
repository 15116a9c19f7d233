/*
 * Turns address text into a type, a name and a parent, and back into text for diagnostics. Parse
 * picks a rule from the scheme, or from a leading slash or drive prefix; the rule splits the last
 * name off its folder or archive and interns the parent. ConstructFromParsed then makes a Symbol
 * of the kept text. The intern set is shared by the whole process and used under its lock.
 * Addresses compare parents by pointer, so a parent has to be interned before a child is built on
 * it.
 */
#include "GameEngine/resources/ResourceAddress.h"

#include "GameEngine/core/Console.h"
#include "Platform/win32/Win32.h"

#include <set>
#include <string>

namespace {

// Indexed by ResourceAddressType, so the order has to follow the enum. Parse searches from 1 and
// skips the empty None entry.
const char* const kSchemeTexts[kResourceAddressTypeCount] = {
    "", "locator", "file", "http", "logical", "qbcache", "qbarch", "bundle", "winexe", "ps3save", "memory",
};

constexpr String::size_type npos = String::npos;

// The intern set and its lock are made on first use and never destroyed, so
// parent pointers stay valid through static destruction.
struct InternSet {
    Win32::CriticalSection mLock;
    // A std::set keeps its nodes in place during insertions, which lets Intern hand out plain
    // pointers to the elements.
    std::set<ResourceAddress> mSet;
};

InternSet& GetInternSet() {
    static InternSet* const set = new InternSet;
    return *set;
}

// Made at static initialisation so that the lock exists before threads start.
struct InternSetStaticInit {
    InternSetStaticInit() { GetInternSet(); }
} gInternSetStaticInit;

void ReportBadAddress() { ConsoleSetStatus(1, "ResourceAddress"); }

bool IsValidName(const String& name) {
    return name.find_first_of("/<>*?!") == npos;
}

// These types carry a resource name without a parent. A file address without a parent is a folder
// instead, and has no resource name.
bool IsContainerless(int32_t type) {
    return type == eResourceAddress_None || type == eResourceAddress_Locator || type == eResourceAddress_QbCache ||
           type == eResourceAddress_Ps3Save || type == eResourceAddress_Memory;
}

String StripLeadingSlashes(const String& text) {
    const String::size_type first = text.find_first_not_of('/');
    return first == npos ? String() : text.substr(first);
}

const ResourceAddress* InternParsed(const ResourceAddressString& parsed) {
    return ResourceAddress::Intern(ResourceAddress::ConstructFromParsed(parsed));
}

// The parent of the files in the folder x[0, length), which ends in "/". Each
// thread keeps the last folder it saw: the files of one folder are usually
// opened together, and interned addresses live for good.
const ResourceAddress* InternedFolder(const String& x, String::size_type length) {
    // A hit skips the normalising, the hashing and the lock that Intern takes; being per thread,
    // the pair needs no lock of its own.
    thread_local std::string lastText;
    thread_local const ResourceAddress* lastParent = nullptr;
    if (!lastParent || lastText.compare(0, npos, x.data(), length) != 0) {
        const ResourceAddress parent(eResourceAddress_File, Symbol(NormalizeDirectoryPath(x.substr(0, length))));
        lastParent = ResourceAddress::Intern(parent);
        lastText.assign(x.data(), length);
    }
    return lastParent;
}

// X begins with "/".
ResourceAddressString AbsolutePathRule(const String& x) {
    // A trailing slash names the folder itself: the normalised path becomes the name, with no
    // parent, as IsContainer expects.
    if (!x.empty() && x.back() == '/') {
        ResourceAddressString a(eResourceAddress_File, NormalizeDirectoryPath(x));
        InternParsed(a);
        return a;
    }
    // For "/a/b.txt" the last slash is at 2, the name is "b.txt" and the folder "/a/" becomes the
    // parent "///a/". As x begins with "/", rfind always finds one.
    const String::size_type slash = x.rfind('/');
    const String name = x.substr(slash + 1);
    if (!IsValidName(name))
        return {};
    return ResourceAddressString(eResourceAddress_File, name, InternedFolder(x, slash + 1));
}

// X has a ':' at c followed by '/'.
ResourceAddressString DriveRule(const String& x, String::size_type c) {
    // The drive part o takes one of two forms: "C" or "///C" before the colon gives "///C:", and
    // "//host/C" gives "//host/C:". A second slash inside the stripped prefix is reported and
    // refused.
    const String prefix = x.substr(0, c);
    String o;
    if (prefix.find('/') == npos) {
        o = String("///") + prefix + ":";
    } else {
        const String rest = StripLeadingSlashes(prefix);
        if (rest.empty())
            return {};
        const String::size_type first = rest.find('/');
        if (first == npos) {
            o = String("///") + rest + ":";
        } else if (rest.find('/', first + 1) != npos) {
            ReportBadAddress();
            return {};
        } else if (first == rest.size() - 1) {
            return {};
        } else {
            o = String("//") + rest + ":";
        }
    }
    // Here tail starts with the "/" the caller checked for, so rfind can't fail. "C:/d/e.txt"
    // gives o "///C:", dir "/d/" and name "e.txt", under the parent "///C:/d/".
    const String tail = x.substr(c + 1);
    if (!tail.empty() && tail.back() == '/') {
        ResourceAddressString a(eResourceAddress_File, o + tail);
        InternParsed(a);
        return a;
    }
    const String::size_type slash = tail.rfind('/');
    const String dir = tail.substr(0, slash + 1);
    const String name = tail.substr(slash + 1);
    if (!IsValidName(name) || dir.find("//") != npos)
        return {};
    const ResourceAddress parent(eResourceAddress_File, Symbol(o + dir));
    return ResourceAddressString(eResourceAddress_File, name, ResourceAddress::Intern(parent));
}

// Without a colon the text has to be an absolute path. With one, something must stand before it
// and a '/' right after, as DriveRule relies on.
ResourceAddressString FileRule(const String& p) {
    const String::size_type c = p.find(':');
    if (c == npos) {
        if (!p.empty() && p[0] == '/')
            return AbsolutePathRule(p);
        return {};
    }
    if (c == 0 || c + 1 >= p.size() || p[c + 1] != '/')
        return {};
    return DriveRule(p, c);
}

// After any leading slashes, "<Data>/sub/a.txt" splits into the parent "<Data>/sub/" and the name
// "a.txt". "<Data>/" stays whole without a parent, and Resolve looks a location up by that name,
// brackets and slash included.
ResourceAddressString LogicalRule(const String& p) {
    const String q = StripLeadingSlashes(p);
    if (q.empty())
        return {};
    const String::size_type firstSlash = q.find('/');
    if (firstSlash == npos || q.size() <= 3 || q[0] != '<' || firstSlash == 0 || q[firstSlash - 1] != '>')
        return {};
    if (q.back() == '/') {
        ResourceAddressString a(eResourceAddress_Logical, q);
        InternParsed(a);
        return a;
    }
    const String::size_type slash = q.rfind('/');
    const String dir = q.substr(0, slash + 1);
    const String name = q.substr(slash + 1);
    if (!IsValidName(name) || dir.find("//") != npos) {
        ReportBadAddress();
        return {};
    }
    const ResourceAddress parent(eResourceAddress_Logical, Symbol(dir));
    return ResourceAddressString(eResourceAddress_Logical, name, ResourceAddress::Intern(parent));
}

// Splits the remainder after a container at its first "!": the name inside
// the container goes to `path`, the rest back to `remainder`.
void SplitInnerName(const String& afterContainer, String& path, String& remainder) {
    const String::size_type bang = afterContainer.find('!');
    if (bang == npos) {
        path = afterContainer;
        remainder.clear();
    } else if (bang > 0) {
        path = afterContainer.substr(0, bang);
        remainder = afterContainer.substr(bang + 1);
    } else {
        ReportBadAddress();
        path.clear();
        remainder.clear();
    }
}

} // namespace

const char* GetResourceAddressSchemeText(int32_t type) {
    return type > 0 && type < kResourceAddressTypeCount ? kSchemeTexts[type] : "";
}

// "//a//b/c" becomes "///a/b/c", and empty text gives "///". Folder spellings that differ only in
// repeated slashes thus share one name and one interned parent.
String NormalizeDirectoryPath(const String& path) {
    String out("///");
    String::size_type pos = 0;
    while (pos < path.size()) {
        const String::size_type slash = path.find('/', pos);
        const String::size_type end = slash == npos ? path.size() : slash;
        if (end > pos) {
            out.append(path, pos, end - pos);
            if (slash != npos)
                out += '/';
        }
        if (slash == npos)
            break;
        pos = slash + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// ResourceAddressString

const ResourceAddressString& ResourceAddressString::Empty() {
    static const ResourceAddressString empty;
    return empty;
}

ResourceAddressString ResourceAddressString::ConstructFromText(const String& text, int32_t defaultType) {
    ResourceAddressString a;
    a.Parse(text, defaultType);
    return a;
}

ResourceAddressString ResourceAddressString::ConstructFromText(const char* text, int32_t defaultType) {
    return ConstructFromText(String(text), defaultType);
}

void ResourceAddressString::Clear() { *this = ResourceAddressString(); }

// Clearing first means that text which fits no rule leaves type None. Callers have to test the
// type for failure, since the returned remainder is empty after many successful parses too.
String ResourceAddressString::Parse(const String& text, int32_t defaultType) {
    Clear();
    if (text.empty())
        return {};
    // A bare name takes the default type whole and unchecked, so "a/b" stays one name.
    if (text.find_first_of(":!") == npos && text[0] != '/' && text[0] != '\\') {
        *this = ResourceAddressString(defaultType, text);
        return {};
    }
    // A plain absolute path, as every opened file has: no copies to split it.
    if (text[0] == '/' && text.find_first_of(":!\\") == npos) {
        *this = AbsolutePathRule(text);
        return {};
    }
    String slashed(text);
    slashed.ToForwardSlashes();

    // This level parses the address before the first "!"; the text after it
    // names a resource inside a container and goes back to the caller.
    const String::size_type bang = slashed.find('!');
    const String address = bang == npos ? slashed : slashed.substr(0, bang);
    String remainder = bang == npos ? String() : slashed.substr(bang + 1);

    const String::size_type colon = address.find(':');
    if (colon == npos) {
        if (!address.empty() && address[0] == '/')
            *this = AbsolutePathRule(address);
        else if (IsValidName(address))
            *this = ResourceAddressString(defaultType, address);
        return remainder;
    }
    if (colon == 0 || colon == address.size() - 1)
        return remainder;

    const String scheme = address.substr(0, colon);
    int32_t type = eResourceAddress_None;
    for (int32_t i = 1; i < kResourceAddressTypeCount && type == eResourceAddress_None; ++i)
        if (scheme == kSchemeTexts[i])
            type = i;

    // An unknown scheme followed by '/' is read as a drive, as in "C:/d/e.txt"; otherwise the
    // whole text, colon included, becomes a name of the default type.
    if (type == eResourceAddress_None) {
        if (address[colon + 1] == '/')
            *this = DriveRule(slashed, colon);
        else if (defaultType != eResourceAddress_None)
            *this = ResourceAddressString(defaultType, address);
        return remainder;
    }

    const String afterScheme = address.substr(colon + 1);
    switch (type) {
    case eResourceAddress_Locator:
    case eResourceAddress_QbCache:
    case eResourceAddress_Ps3Save:
    case eResourceAddress_Memory: {
        const String name = StripLeadingSlashes(afterScheme);
        // A text of slashes alone names nothing.
        if (!name.empty() && IsValidName(name))
            *this = ResourceAddressString(type, name);
        break;
    }
    case eResourceAddress_File:
        *this = FileRule(afterScheme);
        break;
    case eResourceAddress_Http:
        // Needs "//" and at least one more character. The text is kept whole, slashes included,
        // with no parent.
        if (afterScheme.size() >= 3 && afterScheme[0] == '/' && afterScheme[1] == '/')
            *this = ResourceAddressString(eResourceAddress_Http, afterScheme);
        break;
    case eResourceAddress_Logical:
        *this = LogicalRule(afterScheme);
        break;
    case eResourceAddress_QbArch:
    case eResourceAddress_Bundle: {
        // The archive's own address follows the scheme, "!" and all.
        ResourceAddressString archive;
        // The nested call needs the "!" parts, so it gets more than address. For
        // "qbarch:file:/a/b.qb!c!d" it uses "file:/a/b.qb" and returns "c!d"; the name becomes "c"
        // and "d" goes back to the caller. Archives inside archives nest the same way.
        const String afterArchive = archive.Parse(slashed.substr(colon + 1), eResourceAddress_Locator);
        if (archive.mType == eResourceAddress_None)
            return {};
        const ResourceAddress* const file = InternParsed(archive);
        if (afterArchive.empty()) {
            *this = ResourceAddressString(type, String(), file);
            return {};
        }
        String path;
        SplitInnerName(afterArchive, path, remainder);
        const ResourceAddress* const container = ResourceAddress::Intern(ResourceAddress(type, Symbol(), file));
        *this = ResourceAddressString(type, path, container);
        return remainder;
    }
    case eResourceAddress_WinExe: {
        if (remainder.empty()) {
            *this = ResourceAddressString(eResourceAddress_WinExe, afterScheme);
            break;
        }
        ResourceAddressString program;
        // Parses the same scheme again without the "!" part, so the nested call ends in the branch
        // above and yields the program's own address.
        program.Parse(address, eResourceAddress_Locator);
        const ResourceAddress* const exe = InternParsed(program);
        const String inside = remainder;
        String path;
        SplitInnerName(inside, path, remainder);
        *this = ResourceAddressString(eResourceAddress_WinExe, path, exe);
        return remainder;
    }
    default:
        break;
    }
    return remainder;
}

const String& ResourceAddressString::GetResourceName() const {
    static const String empty;
    if (IsContainerless(mType) || mpParent)
        return mPath;
    return empty;
}

bool ResourceAddressString::Equals(const ResourceAddressString& other) const {
    return mType == other.mType && mPath == other.mPath && mpParent == other.mpParent;
}

String ResourceAddressString::ToString() const {
    return ResourceAddress::ConstructFromParsed(*this).ToString();
}

// ---------------------------------------------------------------------------
// ResourceAddress

const ResourceAddress& ResourceAddress::Empty() {
    static const ResourceAddress empty;
    return empty;
}

ResourceAddress ResourceAddress::ConstructFromString(const String& text) {
    return ConstructFromParsed(ResourceAddressString::ConstructFromText(text, eResourceAddress_Locator));
}

ResourceAddress ResourceAddress::ConstructFromCString(const char* text) {
    return ConstructFromString(String(text));
}

ResourceAddress ResourceAddress::ConstructFromStringWithType(const String& text, int32_t defaultType) {
    return ConstructFromParsed(ResourceAddressString::ConstructFromText(text, defaultType));
}

// An empty path maps to the default Symbol, since an empty name is how IsContainer tells an
// archive from a resource in it.
ResourceAddress ResourceAddress::ConstructFromParsed(const ResourceAddressString& parsed) {
    return ResourceAddress(parsed.mType, parsed.mPath.empty() ? Symbol() : Symbol(parsed.mPath), parsed.mpParent);
}

const Symbol& ResourceAddress::GetResourceName() const {
    static const Symbol empty;
    if (IsContainerless(mType) || mpParent)
        return mName;
    return empty;
}

// Two shapes count: file, ps3save and winexe need a name and no parent, while qbarch and bundle
// need a parent and no name. The folder "///a/" is a container; "b.txt" inside it isn't.
bool ResourceAddress::IsContainer() const {
    switch (mType) {
    case eResourceAddress_File:
    case eResourceAddress_Ps3Save:
    case eResourceAddress_WinExe:
        return !mName.IsEmpty() && !mpParent;
    case eResourceAddress_QbArch:
    case eResourceAddress_Bundle:
        return mpParent && mName.IsEmpty();
    default:
        return false;
    }
}

bool ResourceAddress::HasOnlyConcreteAncestors(const ResourceAddress* first) {
    for (const ResourceAddress* a = first; a; a = a->mpParent)
        if (a->mType == eResourceAddress_Locator || a->mType == eResourceAddress_Logical)
            return false;
    return true;
}

// Orders by type, then hash, then parent pointer. std::less is used because plain < on unrelated
// pointers has no guaranteed order. Pointers can differ between runs, so nothing lasting may
// depend on this order.
bool ResourceAddress::Less(const ResourceAddress& other) const {
    if (mType != other.mType)
        return mType < other.mType;
    if (mName != other.mName)
        return mName.GetCRC() < other.mName.GetCRC();
    return std::less<const ResourceAddress*>()(mpParent, other.mpParent);
}

// insert leaves an equal element alone and returns it, so the first copy stays the one that
// callers share. The address's own parent must already be interned for the match to work.
const ResourceAddress* ResourceAddress::Intern(const ResourceAddress& address) {
    InternSet& set = GetInternSet();
    Win32::ScopedLock lock(set.mLock);
    return &*set.mSet.insert(address).first;
}

ResourceAddress ResourceAddress::CreateChild(Symbol name) const {
    if (!IsContainer())
        return {};
    return ResourceAddress(mType, name, Intern(*this));
}

ResourceAddressString ResourceAddress::CreateChildString(const String& name) const {
    if (!IsContainer())
        return {};
    return ResourceAddressString(mType, name, Intern(*this));
}

// Makes this address the parent of a nameless one, which for qbarch and bundle is the form
// IsContainer accepts.
ResourceAddress ResourceAddress::CreateContainerAddress(int32_t type) const {
    if (mType == eResourceAddress_None || (mName.IsEmpty() && !mpParent))
        return {};
    return ResourceAddress(type, Symbol(), Intern(*this));
}

// Recurses up to the root, which alone writes a scheme: a resource in an archive file starts with
// "file:", not "qbarch:". The text doesn't parse back to the same address.
String ResourceAddress::ToString() const {
    if (mType <= 0 || mType >= kResourceAddressTypeCount)
        return {};
    const String number(Symbol(mName).AsCrcText());
    if (IsContainerless(mType) || !mpParent)
        return String(kSchemeTexts[mType]) + ":" + number;
    const String parent = mpParent->ToString();
    if (mType == eResourceAddress_Logical && mpParent->mType == eResourceAddress_Logical)
        return parent + number;
    const int32_t t = mType == eResourceAddress_Logical ? mpParent->mType : mType;
    if (t == eResourceAddress_File || t == eResourceAddress_Http || t == eResourceAddress_Logical)
        return parent + number;
    return parent + "!" + number;
}
