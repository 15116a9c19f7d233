/*
 * Serves the lines of one language database from a map keyed by id: lookups, text length, removal
 * and modified marks. It also keeps two values shared by the whole process, the handle of the
 * current database and the text locale name. SetCurrent changes both and hands the base name on to
 * SetGameLanguage; ClearCurrent releases the handle only, and Shutdown resets the locale as well.
 * The free functions after them work on the preference that names the database and on its
 * defaults, and the last part describes the class to the meta system.
 */
#include "GameEngine/language/LanguageDatabase.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <cstdlib>
#include <iterator>

ENGINE_MAP_CLASSES(, int32_t, LanguageResource, std::less<int32_t>)
template struct MapMeta<int32_t, LanguageResource, std::less<int32_t>>;

namespace {

// A function-local static is built on the first call, so use during the start-up of other statics
// doesn't depend on their order.
Handle<LanguageDatabase>& CurrentDatabase() {
    static Handle<LanguageDatabase> current;
    return current;
}

String& TextLocale() {
    static String locale("english");
    return locale;
}

// Cuts at the last dot only: "a.b.c" gives "a.b", and a name without a dot comes back whole.
String WithoutExtension(const String& name) {
    const size_t dot = name.find_last_of('.');
    return dot == String::npos ? name : String(name, 0, dot);
}

// The databases' own languages besides English, in the order they are tried.
const char* const kTextLocales[] = {"german", "french", "italian", "czech", "polish", "russian", "spanish"};

} // namespace

Ptr<LanguageResource> LanguageDatabase::FindResource(int32_t id) {
    const auto found = mLanguageResources.find(id);
    return Ptr<LanguageResource>(found == mLanguageResources.end() ? nullptr : &found->second);
}

// A linear scan in id order, so of several lines with the same name the one with the lowest id is
// returned.
Ptr<LanguageResource> LanguageDatabase::FindResourceByResName(Symbol name) {
    for (auto& [id, resource] : mLanguageResources)
        if (resource.mName == name)
            return Ptr<LanguageResource>(&resource);
    return Ptr<LanguageResource>();
}

Ptr<LanguageResource> LanguageDatabase::FindResourceByFileName(const String& name) {
    const Symbol file(name);
    // atoi reads leading digits and stops at the first other character: "123.wav" gives 123,
    // "hello" gives 0. The test for 0 below keeps a name without a number from matching a line
    // whose mId is 0.
    const int32_t number = std::atoi(name.c_str());
    // All three tests run on one line before the next is tried, so a file match on a low id wins
    // over a number match on a higher one.
    for (auto& [id, resource] : mLanguageResources) {
        if ((!resource.mhAnimation.IsEmpty() && resource.mhAnimation.GetObjectName() == file) ||
            (!resource.mhVoiceData.IsEmpty() && resource.mhVoiceData.GetObjectName() == file) ||
            (number != 0 && number == resource.mId))
            return Ptr<LanguageResource>(&resource);
    }
    return Ptr<LanguageResource>();
}

int32_t LanguageDatabase::GetTextLength(const String& speaker, bool voicedOnly) const {
    int32_t length = 0;
    for (const auto& [id, resource] : mLanguageResources) {
        const uint32_t flags = resource.mFlags.mFlags;
        // Silent lines never count, even when they are also flagged as voiced.
        if ((flags & eLanguageLine_IsSilent) || (voicedOnly && !(flags & eLanguageLine_IsVoiced)))
            continue;
        // An empty speaker stands for all speakers.
        if (!speaker.empty() && !resource.mPrefix.EqualsLowerCase(speaker))
            continue;
        // Bracketed text is stripped first and adds nothing to the length.
        length += int32_t(StripBracketedText(resource.mText).size());
    }
    return length;
}

String LanguageDatabase::GetLanguageName() const { return WithoutExtension(mName); }

Ptr<LanguageResource> LanguageDatabase::AddResource(int32_t) { return Ptr<LanguageResource>(); }

// Refuses, leaving the map untouched, when the id is missing, the line is still referenced, or its
// handle object can't be unloaded.
bool LanguageDatabase::RemoveResource(int32_t id) {
    const auto found = mLanguageResources.find(id);
    if (found == mLanguageResources.end() || found->second.GetRefCount() > 0)
        return false;
    // A "langres" handle's object is the line itself; it must not outlive it.
    HandleBase holder;
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->FindByObject(holder, &found->second);
    if (HandleObjectInfo* const info = holder.GetHandleObjectInfo()) {
        if (info->GetObject() == &found->second && !info->Unload())
            return false;
    }
    mLanguageResources.erase(found);
    return true;
}

// False for a line the map does hold when IsLocalDatabaseOnly is false; CommitResource passes on
// the same answer.
bool LanguageDatabase::ResourceExists(int32_t id) const {
    return IsLocalDatabaseOnly() && mLanguageResources.find(id) != mLanguageResources.end();
}

bool LanguageDatabase::IsResourceModified(int32_t id) const {
    if (!IsLocalDatabaseOnly())
        return false;
    const auto found = mLanguageResources.find(id);
    return found != mLanguageResources.end() && found->second.IsModified();
}

bool LanguageDatabase::CommitResource(int32_t id) { return ResourceExists(id); }

// Asks the lines directly, without the IsLocalDatabaseOnly condition that IsResourceModified
// applies.
bool LanguageDatabase::IsModified() const {
    for (const auto& [id, resource] : mLanguageResources)
        if (resource.IsModified())
            return true;
    return false;
}

void LanguageDatabase::ClearModified() {
    for (auto& [id, resource] : mLanguageResources)
        resource.ClearModified();
}

Handle<LanguageDatabase> LanguageDatabase::GetCurrent() { return CurrentDatabase(); }

void LanguageDatabase::SetCurrent(const String& name) {
    const Handle<LanguageDatabase> chosen{Symbol(name)};
    Handle<LanguageDatabase>& current = CurrentDatabase();
    // Choosing the current database again changes nothing, neither the locale nor the game
    // language.
    if (chosen.GetHandleObjectInfo() == current.GetHandleObjectInfo())
        return;
    // Assigned before the load is tested: a name that doesn't load still becomes current, while
    // the locale and the game language keep their earlier values.
    current = chosen;
    if (current.IsEmpty() || !current.Get())
        return;
    const String base = WithoutExtension(name);
    // English is the fallback for names outside the table. "German" with an extension gives the
    // locale "german"; a base of "Dutch" leaves "english" here, yet SetGameLanguage below still
    // receives "Dutch".
    TextLocale() = String("english");
    for (const char* const locale : kTextLocales)
        if (base.EqualsLowerCase(String(locale))) {
            TextLocale() = String(locale);
            break;
        }
    current.GetHandleObjectInfo()->SetDirty(true);
    SetGameLanguage(base);
}

void LanguageDatabase::ClearCurrent() {
    Handle<LanguageDatabase>& current = CurrentDatabase();
    // The mark set by SetCurrent comes off first, because the info can't be reached through the
    // handle once it is cleared.
    if (HandleObjectInfo* const info = current.GetHandleObjectInfo())
        info->SetDirty(false);
    current.Clear();
}

const String& LanguageDatabase::GetTextLocaleName() { return TextLocale(); }

void LanguageDatabase::ClearCurrentModified() {
    const Handle<LanguageDatabase> current = GetCurrent();
    if (LanguageDatabase* const database = current.IsEmpty() ? nullptr : current.Get())
        database->ClearModified();
}

void LanguageDatabase::Shutdown() {
    ClearCurrent();
    // ClearCurrent leaves the locale as it was, so it is reset separately.
    TextLocale() = String("english");
}

String GetGameLanguageDatabaseName() {
    PropertySet* const preferences = GetPreferences();
    if (!preferences)
        return String();
    // Runs before the read, so that a key it adds is already there for GetKeyValue. Without
    // preferences the result is an empty name.
    SettingKeys::AddMissingLanguageDatabase(*preferences);
    String name;
    preferences->GetKeyValue<String>(SettingKeys::kGameLanguageDatabase, name);
    return name;
}

bool IsGameLanguageDatabaseAvailable() {
    // An empty wanted name gives false, since each name that fits the mask has at least the dot
    // and the extension.
    const String wanted = GetGameLanguageDatabaseName();
    const String mask = String("*.") + LanguageDatabase::kExtension;
    ResourceNameSet names;
    GetAllResourceNames(names, &mask);
    for (const String& name : names)
        if (name.EqualsLowerCase(wanted))
            return true;
    return false;
}

void CreateDefaultLanguageDatabaseProperties(ResourceConcreteLocation& location) {
    PropertySet defaults;
    // The name is built from kExtension, the same constant that IsGameLanguageDatabaseAvailable
    // puts in its mask, so the two stay in step.
    defaults.SetKeyValue<String>(SettingKeys::kGameLanguageDatabase,
                                 String("English.") + LanguageDatabase::kExtension);
    defaults.SetKeyValue<String>(SettingKeys::kSystemLanguage, String("English"));
    defaults.SetKeyValue<String>(SettingKeys::kGameLanguage, String("English"));
    LoadPropertySetFromLocation(location, String("project_language.prop"), defaults, 0);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LanguageDatabase>::Build(MetaClassDescription& description) {
    using D = LanguageDatabase;
    // Both arrays are static so that they outlive this call and the description can go on
    // referring to them.
    static MetaOperationDescription operations[2]{};
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mLanguageResources", uint32_t(offsetof(D, mLanguageResources)), 0,
         GetMetaClassDescription<Map<int32_t, LanguageResource>>()},
        {"mName", uint32_t(offsetof(D, mName)), 0, GetMetaClassDescription<String>()},
    };
    // A row added to the layout without enlarging the members array stops the build here.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = D::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &MetaOperation_Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSixteen, &MetaOpReturnSuccess);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
