#pragma once

// Immediate text: a line or lines of a bitmap font's glyphs in screen space,
// one draw per call (per kMaxGlyphsPerDraw bytes of text for longer ones,
// within reach of the shared quad index list). Bytes are character codes
// read as signed 8-bit numbers; '\n' and '\r' start a new line. Glyphs are
// neither kerned nor clipped and all come from the font's first page. Main
// thread, while a frame is being built; failures draw nothing.

#include "GameEngine/core/String.h"
#include "GameEngine/render/core/ImmediateDraw.h"

#include <cstdint>

// Position in fractions of the target; the settings' font, or the default
// font when it is null.
void DrawString(RenderPass& pass, const DrawSettings2D& settings, const Vector2& position, const char* text,
                int32_t length);
void DrawString(RenderPass& pass, const DrawSettings2D& settings, const Vector2& position, const String& text);
void DrawString(RenderView& view, const DrawSettings2D& settings, const Vector2& position, const char* text,
                int32_t length);
void DrawString(RenderView& view, const DrawSettings2D& settings, const Vector2& position, const String& text);
// printf rules into 2,048 bytes; a longer result draws nothing.
void DrawStringFormatted(RenderView& view, const DrawSettings2D& settings, const Vector2& position,
                         const char* format, ...) __attribute__((format(printf, 4, 5)));

// Writes four vertices of preset 8 (x, y, u, v) for each drawn glyph of the
// bytes, moving the pen (relative to the origin) as it goes; returns the
// glyphs written.
uint32_t WriteGlyphQuads(void* vertices, const Font& font, const char* text, uint32_t length, Vector2& pen);
