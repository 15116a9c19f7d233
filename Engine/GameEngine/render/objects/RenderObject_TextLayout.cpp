#include "GameEngine/render/objects/RenderObject_Text.h"

// Not built yet: every text is one empty line on one page.

uint32_t DecodeUtf8Char(const char*& position, const char* end) {
    if (position < end)
        ++position;
    return 0;
}

bool IsLineBreakAllowed(uint32_t, uint32_t) { return false; }

uint32_t RenderObject_Text::ReadChar(const char*& position, const char* end) const {
    return DecodeUtf8Char(position, end);
}
uint32_t RenderObject_Text::PeekChar(const char* position, const char* end) const { return ReadChar(position, end); }
void RenderObject_Text::AdvanceChars(const char*& position, const char* end, int32_t count) const {
    while (count-- > 0 && position < end)
        ReadChar(position, end);
}
int32_t RenderObject_Text::CountChars(const char* from, const char* to) const { return int32_t(to - from); }
int32_t RenderObject_Text::CountChars(const String& text) const { return int32_t(text.length()); }
float RenderObject_Text::MeasureWordWidth(const String&, const char*) { return 0.0f; }
float RenderObject_Text::MeasureLineWidth(const String&, const char*) { return 0.0f; }
float RenderObject_Text::MeasureHeight(const String&) { return 0.0f; }
float RenderObject_Text::GetLineStartX(const String&, const char*) { return 0.0f; }
float RenderObject_Text::GetFirstLineY(const String&) { return 0.0f; }
void RenderObject_Text::BuildPages(const String&) {}
int32_t RenderObject_Text::SplitIntoLines(DCArray<String>*, const String&) { return 1; }

