#include "GameEngine/core/String.h"

#include <stdexcept>

constinit const String String::EmptyString;

void String::ThrowOutOfRange() {
    throw std::out_of_range("invalid string position");
}

// ---- Standard operations with checked positions ---------------------------

String::String(const String& other, size_type pos, size_type count) {
    other.CheckPosition(pos);
    Base::assign(other, pos, count);
}

String& String::assign(const String& other, size_type pos, size_type count) {
    other.CheckPosition(pos);
    Base::assign(other, pos, count);
    return *this;
}

String& String::append(const String& other, size_type pos, size_type count) {
    other.CheckPosition(pos);
    Base::append(other, pos, count);
    return *this;
}

String& String::insert(size_type pos, const String& other) {
    CheckPosition(pos);
    Base::insert(pos, other);
    return *this;
}

String& String::insert(size_type pos, const String& other, size_type otherPos, size_type count) {
    CheckPosition(pos);
    other.CheckPosition(otherPos);
    Base::insert(pos, other, otherPos, count);
    return *this;
}

String& String::insert(size_type pos, const char* text) {
    CheckPosition(pos);
    Base::insert(pos, text);
    return *this;
}

String& String::insert(size_type pos, const char* text, size_type count) {
    CheckPosition(pos);
    Base::insert(pos, text, count);
    return *this;
}

String& String::insert(size_type pos, size_type count, char c) {
    CheckPosition(pos);
    Base::insert(pos, count, c);
    return *this;
}

String& String::erase(size_type pos, size_type count) {
    CheckPosition(pos);
    Base::erase(pos, count);
    return *this;
}

String& String::replace(size_type pos, size_type count, const String& other) {
    CheckPosition(pos);
    Base::replace(pos, count, other);
    return *this;
}

String& String::replace(size_type pos, size_type count, const String& other, size_type otherPos, size_type otherCount) {
    CheckPosition(pos);
    other.CheckPosition(otherPos);
    Base::replace(pos, count, other, otherPos, otherCount);
    return *this;
}

String& String::replace(size_type pos, size_type count, const char* text) {
    CheckPosition(pos);
    Base::replace(pos, count, text);
    return *this;
}

String& String::replace(size_type pos, size_type count, const char* text, size_type textCount) {
    CheckPosition(pos);
    Base::replace(pos, count, text, textCount);
    return *this;
}

String& String::replace(size_type pos, size_type count, size_type fillCount, char c) {
    CheckPosition(pos);
    Base::replace(pos, count, fillCount, c);
    return *this;
}

int String::compare(size_type pos, size_type count, const String& other) const {
    CheckPosition(pos);
    return Base::compare(pos, count, other);
}

int String::compare(size_type pos, size_type count, const char* text) const {
    CheckPosition(pos);
    return Base::compare(pos, count, text);
}

String String::substr(size_type pos, size_type count) const {
    CheckPosition(pos);
    return String(data() + pos, std::min(count, size() - pos));
}

String::size_type String::copy(char* dest, size_type count, size_type pos) const {
    CheckPosition(pos);
    return Base::copy(dest, count, pos);
}
