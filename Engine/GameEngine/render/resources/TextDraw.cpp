/*
 * Turns a run of text bytes into textured quads and queues them on a render pass. The other
 * overloads, and the formatted version once it has filled its stack buffer, forward to the
 * DrawString that takes a pass and a byte pointer. That one sets up a single draw description,
 * then cuts the text into batches, each with its own draw and vertices. WriteGlyphQuads fills the
 * vertices of a batch and moves the pen, which is the only layout state carried between batches.
 */
#include "GameEngine/render/resources/TextDraw.h"

#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/resources/Font.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint32_t kTextParameterMask = 0x10409;
constexpr uint32_t kFormatBufferSize = 2048;

// The bytes are written straight into the draw's vertex memory, so the order and size of these
// fields must match eVertexPreset_Position2TexCoord2.
struct GlyphVertex {
    float mX;
    float mY;
    float mU;
    float mV;
};

} // namespace

// The memory must have room for 4 * length vertices, since any byte may turn out to be a drawn
// glyph. Corners go top left, bottom left, bottom right, top right, the order the quad indices
// rely on.
uint32_t WriteGlyphQuads(void* vertices, const Font& font, const char* text, uint32_t length, Vector2& pen) {
    auto* out = static_cast<GlyphVertex*>(vertices);
    uint32_t written = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const char byte = text[i];
        // The cast fixes the sign whatever the platform's plain char is: byte 0xE9 looks up code
        // -23.
        const Font::GlyphInfo& glyph = font.GetGlyph(int32_t(static_cast<signed char>(byte)));
        if (byte == '\n' || byte == '\r') {
            pen.x = 0.0f;
            pen.y += font.mHeight;
            continue;
        }
        // Blanks cost no vertices, so the result can be less than length.
        if (glyph.mWidth <= 0.0f || byte == ' ') {
            pen.x += glyph.mXAdvance;
            continue;
        }
        // The offsets shift only the quad, not the pen: with the pen at 10, offset 1, width 8 and
        // advance 9, the quad spans 11 to 19 and the pen moves to 19.
        const float x0 = pen.x + glyph.mXOffset;
        const float x1 = x0 + glyph.mWidth;
        const float y0 = pen.y + glyph.mYOffset;
        const float y1 = y0 + glyph.mHeight;
        const TRect<float>& uv = glyph.mGlyph;
        *out++ = {x0, y0, uv.left, uv.top};
        *out++ = {x0, y1, uv.left, uv.bottom};
        *out++ = {x1, y1, uv.right, uv.bottom};
        *out++ = {x1, y0, uv.right, uv.top};
        pen.x += glyph.mXAdvance;
        ++written;
    }
    return written;
}

void DrawString(RenderPass& pass, const DrawSettings2D& settings, const Vector2& position, const char* text,
                int32_t length) {
    const int32_t frame = GetPassFrameNumber(pass);
    ImmediateDrawDesc desc;
    desc.mpProgram = SelectDrawEffect2D(settings, pass, kEffectType_SceneSimpleTexture, 0);
    Font* const font = settings.mpFont ? settings.mpFont : Renderer::GetDefaultFont();
    // Refusing lengths below 1 also protects the unsigned casts below, where a negative length
    // would become a huge count.
    if (!font || !desc.mpProgram || !text || length < 1)
        return;
    K3Texture* const page = font->GetFirstTexturePage();
    const float width = float(settings.mTargetWidth);
    const float height = float(settings.mTargetHeight);
    Matrix4 projection;
    // The top is 0 and the bottom is the target height, so y grows downwards as the pen does.
    projection.SetOrthoOffCenter(0.0f, width, height, 0.0f, 0.0f, 1.0f);
    desc.mpProjection = &projection;
    // Vertices are relative to the text's origin, and this moves them into place: position (0.5,
    // 0.25) on a 1280x720 target puts the origin at (640, 180).
    desc.mWorld.SetTranslation(Vector3(position.x * width, position.y * height, 0.0f));
    QueueDrawTextureUpload(pass, page);
    font->SetLastUsedFrame(uint32_t(frame));
    desc.mSortKey = settings.mSortKey;
    desc.mRenderState = settings.mRenderState;
    desc.mParameterMask = kTextParameterMask;
    desc.mSimple.mColor = ConvertDrawColor(settings.mColor);
    desc.mpTexture = page;

    // The shared quad list reaches kMaxGlyphsPerDraw quads: longer text goes
    // in several draws, the pen carried from one to the next.
    Vector2 pen(0.0f, 0.0f);
    for (uint32_t done = 0; done < uint32_t(length);) {
        const uint32_t batch = std::min(uint32_t(length) - done, kMaxGlyphsPerDraw);
        // The precision bounds the read to this batch, so the text needs no terminator.
        desc.mpLabel = FormatDrawLabel(pass, "DrawString[%s]: %.*s", settings.mpName, int(batch), text + done);
        K3EffectParameterGroup* group = nullptr;
        RenderInst* const draw = AddImmediateDraw(pass, desc, &group);
        if (!draw)
            return;
        group->SetLastUsedFrame(uint32_t(frame));
        void* const vertices =
            AcquireDrawVertices(*draw, pass, eVertexPreset_Position2TexCoord2, 4 * batch, eDynamicIndex_SharedQuadList);
        if (!vertices)
            return;
        const uint32_t glyphs = WriteGlyphQuads(vertices, *font, text + done, batch, pen);
        if (glyphs > 0) {
            // Three glyphs use vertices 0 to 11 and 6 triangles.
            draw->SetVertexRange(0, uint16_t(4 * glyphs - 1));
            draw->SetPrimitives(ePrimitive_TriangleList, 0, uint16_t(2 * glyphs), 1);
        } else {
            // The draw is already in the pass when a batch proves to be all blanks. Setting a
            // range here would wrap 4 * 0 - 1 to 65535.
            draw->mpVertexState = nullptr;
        }
        done += batch;
    }
}

void DrawString(RenderPass& pass, const DrawSettings2D& settings, const Vector2& position, const String& text) {
    DrawString(pass, settings, position, text.data(), int32_t(text.size()));
}

void DrawString(RenderView& view, const DrawSettings2D& settings, const Vector2& position, const char* text,
                int32_t length) {
    if (RenderPass* const pass = view.GetPass(settings.mPassType))
        DrawString(*pass, settings, position, text, length);
}

void DrawString(RenderView& view, const DrawSettings2D& settings, const Vector2& position, const String& text) {
    DrawString(view, settings, position, text.data(), int32_t(text.size()));
}

void DrawStringFormatted(RenderView& view, const DrawSettings2D& settings, const Vector2& position,
                         const char* format, ...) {
    char buffer[kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole result needs without its terminator, so 2047
    // characters still fit and 2048 do not.
    if (written < 0 || uint32_t(written) >= kFormatBufferSize)
        return;
    DrawString(view, settings, position, buffer, written);
}
