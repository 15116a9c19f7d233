#pragma once

// The lines of an exchange node: each an identified reference to a line of
// the language databases. A collection keeps its lines by id, in ascending
// order, and issues their ids. Main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>

class DlgLine : public UID::Owner, public DlgObjIDOwner {
public:
    // No id, the null identifier, language line 0.
    DlgLine() = default;
    // The id, the identifier and the proxy.
    DlgLine(const DlgLine&) = default;
    DlgLine& operator=(const DlgLine&) = default;
    ~DlgLine() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    LanguageResProxy mLangResProxy;
};

class DlgLineCollection : public UID::Generator {
public:
    using LineMap = Map<int32_t, DlgLine>;

    DlgLineCollection() = default;
    DlgLineCollection(const DlgLineCollection&) = default;
    DlgLineCollection& operator=(const DlgLineCollection&) = default;
    ~DlgLineCollection() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // The line stored under id, or null.
    DlgLine* FindLine(int32_t id);
    const DlgLine* FindLine(int32_t id) const;
    // A new line under the next id, referring to that language line.
    DlgLine* AddLine(int32_t languageID);
    // No lines; the next id is 1 again.
    void Clear();
    int32_t GetNumLines() const { return int32_t(mLines.size()); }
    // In ascending id order.
    const LineMap& GetLines() const { return mLines; }
    LineMap::const_iterator begin() const { return mLines.begin(); }
    LineMap::const_iterator end() const { return mLines.end(); }

    LineMap mLines;
};

ENGINE_CLASS_TYPE_NAME(DlgLine);
ENGINE_CLASS_TYPE_NAME(DlgLineCollection);

// Members: the owner base, the identifier base (flags 0x30), mLangResProxy.
template <>
struct MetaClassBuilder<DlgLine> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// Members: the generator base, mLines.
template <>
struct MetaClassBuilder<DlgLineCollection> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

ENGINE_MAP_CLASSES(extern, int32_t, DlgLine, std::less<int32_t>)
extern template struct MapMeta<int32_t, DlgLine, std::less<int32_t>>;
