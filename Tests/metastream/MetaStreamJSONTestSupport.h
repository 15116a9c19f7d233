#pragma once

// Shared pieces of the JSON meta stream tests: documents as text, keys as the
// stream writes them, and an independent parser's verdict on a document.

#include "MetaStreamTestSupport.h"

#include "GameEngine/metastream/MetaStreamJSON.h"
#include "../support/JoinedText.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <string>

namespace MetaStreamTest {

inline Ptr<DataStream> StreamOfText(const std::string& text) {
    return StreamOf(Bytes(text.begin(), text.end()));
}

inline std::string TextOf(const Ptr<DataStream>& stream) {
    const Bytes bytes = BytesOf(stream);
    return std::string(bytes.begin(), bytes.end());
}

// The key of a member: the decimal text of its name's Symbol.
inline std::string Key(const char* name) {
    return Symbol(name).AsCrcText();
}

// `"key":` for a member name.
inline std::string Member(const char* name) {
    return TestText::Joined("\"", Key(name), "\":");
}

// Empty when RapidJSON accepts the whole text as one JSON document of valid
// UTF-8, else its complaint.
inline std::string RapidJsonComplaint(const std::string& text) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (!document.HasParseError())
        return {};
    return std::string(rapidjson::GetParseError_En(document.GetParseError())) + " at " +
           std::to_string(document.GetErrorOffset());
}

// Writes one object; the text, or empty when writing failed.
template <class T>
std::string WriteJSON(T& object, int32_t variant = MetaStream_JSON::eVariant_Versioned) {
    MetaStream_JSON stream(variant);
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("test.json"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write))
        return {};
    if (MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>()) != eMetaOp_Succeed)
        return {};
    const uint64_t length = stream.Close();
    if (length == 0 || length != target->GetSize())
        return {};
    return TextOf(target);
}

// Reads one object from a document: the serializer's result, 0 when the
// document does not open or the stream ends in error.
template <class T>
int32_t ReadJSON(const std::string& text, T& object, int32_t variant = MetaStream_JSON::eVariant_Versioned) {
    MetaStream_JSON stream(variant);
    if (!stream.Open(StreamOfText(text), MetaStream::eMetaStream_Read))
        return 0;
    const int32_t result = MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>());
    const bool error = stream.HasError();
    stream.Close();
    return error ? 0 : result;
}

} // namespace MetaStreamTest
