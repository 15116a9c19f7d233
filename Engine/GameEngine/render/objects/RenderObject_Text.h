#pragma once

// The older of the two text render objects: one string of bitmap-font text
// for an agent, a caption that follows the agent on the screen or stands at
// its depth in the scene. Every setting comes from the agent's "Text ..."
// keys: SetAgent binds one callback per key and delivers each current value
// once; a callback stores a copy and marks what must be rebuilt. The text
// is cut into pages of at most "Text Max Lines To Display" lines by five
// walkers that share one break rule (the Latin and CJK tables) but differ in
// small ways of their own, revealed by a percent or a playback controller,
// and drawn per view (shadow first) over a bevelled background. The
// geometry is rebuilt lazily, when a view draws it. Main thread only.
//
// Character positions and counts are in characters: UTF-8 sequences when
// the font is a Unicode font, else single bytes.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"

#include <cstdint>

class Agent;
class DialogResource;
class Dlg;
class Font;
class Node;
class PropertySet;
class RenderFrameContext;
struct CameraParameterSetup;
struct RenderView;
struct TextBounds;
struct ViewportExtent;

// One UTF-8 sequence of [position, end) (RFC 3629). A sequence that is
// overlong, a surrogate, above U+10FFFF, cut off by the end or badly
// continued reads as 0 and moves one byte on. Never reads at or past end.
uint32_t DecodeUtf8Char(const char*& position, const char* end);

// May a line break between previous and next? Always before whitespace;
// never between two Latin-1 characters otherwise; else unless next may not
// begin a line or previous may not end one.
bool IsLineBreakAllowed(uint32_t next, uint32_t previous);

class RenderObject_Text final : public RenderObjectInterface {
public:
    static constexpr const char* kModuleSetName = "module_text.prop";

    // Bits of mFlags.
    enum : uint32_t {
        eFlag_Left = 0x1,
        eFlag_Centred = 0x2,
        eFlag_Right = 0x4,
        eFlag_Top = 0x8,
        eFlag_Middle = 0x10,
        eFlag_Bottom = 0x20,
        eFlag_Shadow = 0x40,
        eFlag_Background = 0x80,
        eFlag_WordWrap = 0x100,
        eFlag_Confine = 0x200,
    };

    // The font texture pages the draws cover.
    static constexpr int32_t kTexturePageCount = 4;

    // Whether glyphs of zero width are measured and drawn (TextRenderEmptyChars).
    static void SetShowEmptyGlyphs(bool bShow);
    static bool GetShowEmptyGlyphs();
    // The frame from which every older text built before it rebuilds at its
    // next draw (TextRefreshRenderedText); -1 at start.
    static void SetTextRefreshFrame(int32_t frame);
    static int32_t GetTextRefreshFrame();

    using AgentBinding = RenderObjectAgentBinding;

    // Render category 2, visible. A null scene makes an object on no list.
    explicit RenderObject_Text(Scene* scene = nullptr);
    // Removes the object's key callbacks from the agent's set.
    ~RenderObject_Text() override;

    // Takes the agent's name, binds the 34 key callbacks and delivers their
    // current values.
    void SetAgent(const AgentBinding& agent);
    Agent* GetAgent() const { return mpAgent; }

    MetaClassDescription* GetDescription() const override;
    void* GetConcreteObject() override { return this; }

    // ---- Drawing ------------------------------------------------------------------------
    void Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) override;
    void RenderView(const RenderObjectFrameContext& context, ::RenderView* view);
    // Tests: every text sets up its view (the virtual screen, the camera
    // block and the parameter bindings) alone, the way kept as the
    // reference of the set-up a pass's texts share.
    static void SetDrawnAlone(bool bAlone);
    // Pages, current page, quads, background and bounds of the text.
    void BuildGeometry(const RenderObjectFrameContext& context, const String& text);
    // The render states of every draw; the depth compare is "less" on a
    // card of vendor 6 (Vivante), else "less or equal".
    static K3RenderStateBlock MakeRenderState(int32_t vendor);

    // ---- Text, pages and reveal ---------------------------------------------------------
    // The dialog text when one resolves, else "Text String"; held until a
    // setter changes it.
    const String& GetDisplayText();
    void SetPlaybackController(const Ptr<PlaybackController>& controller) { mpPlaybackController = controller; }
    const Ptr<PlaybackController>& GetPlaybackController() const { return mpPlaybackController; }
    // Nothing unless page differs from the current one and lies in 0 to count - 1.
    void SetCurPage(int32_t page);
    int32_t GetCurPage() const { return mCurPage; }
    const DCArray<int32_t>& GetPageStarts() const { return mPageStarts; }
    int32_t GetNumPages();
    int32_t GetNumPages(const String& text);
    // The page whose characters hold the reveal; 0 without a controller.
    int32_t GetPlaybackPage();
    int32_t GetPlaybackPage(const String& text);
    // Runs the controller's root on to the end of the current page; false
    // without a controller.
    bool SkipToPageEnd();
    // How much of the whole text is revealed, in [0, 1].
    float GetRevealFraction() const;
    // How many of the current page's revealed characters have their quad on
    // the font texture page.
    int32_t CountRevealedGlyphs(const String& text, int32_t texturePage) const;

    // ---- Measurement ----------------------------------------------------------------------
    float GetWidth();
    float GetWidth(const String& text);
    float GetHeight();
    float GetHeight(const String& text);
    int32_t GetNumLines();
    int32_t GetNumLines(const String& text);
    int32_t GetLines(DCArray<String>& lines);
    // The font's height times the leading; 0 without a loaded font.
    float GetLineHeight();
    float GetWrapLimit();

    // ---- The walkers and their character reading ------------------------------------------
    uint32_t ReadChar(const char*& position, const char* end) const;
    uint32_t PeekChar(const char* position, const char* end) const;
    void AdvanceChars(const char*& position, const char* end, int32_t count) const;
    int32_t CountChars(const char* from, const char* to) const;
    int32_t CountChars(const String& text) const;
    static const char* TextEnd(const String& text) { return text.c_str() + text.length(); }
    float MeasureWordWidth(const String& text, const char* from);
    float MeasureLineWidth(const String& text, const char* from);
    float MeasureHeight(const String& text);
    float GetLineStartX(const String& text, const char* from);
    float GetFirstLineY(const String& text);
    void BuildPages(const String& text);
    // The line count; the lines' texts appended to lines when given.
    int32_t SplitIntoLines(DCArray<String>* lines, const String& text);

    // ---- What the keys gave -------------------------------------------------------------
    uint32_t GetFlags() const { return mFlags; }
    float GetExtrudeX() const { return mExtrudeX; }
    float GetExtrudeY() const { return mExtrudeY; }
    bool IsLayoutDirty() const { return mbLayoutDirty; }
    int32_t GetLastBuildFrame() const { return mLastBuildFrame; }
    const float* GetBounds() const { return mBounds; }
    int32_t GetGlyphVertexCount() const { return mGlyphVertexCount; }
    const int32_t* GetTexturePageIndexEnd() const { return mTexturePageIndexEnd; }
    const DCArray<int32_t>& GetGlyphTexturePages() const { return mGlyphTexturePage; }
    K3MeshVertexState* GetGlyphVertexState() const { return mpGlyphVertexState.Get(); }
    K3MeshVertexState* GetBackgroundVertexState() const { return mpBackgroundVertexState.Get(); }

    // ---- Key callbacks (bound by SetAgent, in binding order) --------------------------------
    void SetColor(const Color& color);
    void SetFont(const Handle<Font>& font);
    void SetScale(float scale) { mScale = scale; }
    void SetScaleNonProportional(const Vector3& scale) { mScaleNonProportional = scale; }
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetText(const String& text);
    void SetAlignmentHorizontal(EnumHTextAlignmentType alignment);
    void SetAlignmentVertical(EnumVTextAlignmentType alignment);
    void SetBackground(bool bOn);
    void SetBackgroundColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetWrapWidth(float width);
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(const Vector3& offset) { mOffset = offset; }
    void SetConfine(bool bOn);
    void SetReferenceScreenSize(const Vector2& size) { mReferenceScreenSize = size; }
    void SetMaxLines(int32_t lines);
    void SetPlaybackSpeed(const float& speed) { mPlaybackSpeed = speed; }
    void SetPercentToDisplay(const float& percent) { mPercentToDisplay = percent; }
    // The two dialog handles: the dialogs stand above this layer, so the
    // callbacks take them as the handles they are.
    void SetDialogResource(const HandleBase& resource);
    void SetDialogTextName(const String& name);
    void SetDlg(const HandleBase& dialog);
    void SetDlgNodeName(const String& name);
    void SetWorldSpaceZ(bool bOn) { mbWorldSpaceZ = bOn; }
    void SetTextAlphaScale(float scale) { mTextAlphaScale = scale; }
    void SetBackgroundAlphaScale(float scale) { mBackgroundAlphaScale = scale; }

    // From the engine heap, as the node's objects free it.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }

private:
    template <class T>
    friend struct MetaClassBuilder;

    void SetFlags(uint32_t bits, bool bOn) { mFlags = bOn ? (mFlags | bits) : (mFlags & ~bits); }

    // Where a view draws the text: its virtual screen, and the text's
    // position and scale there.
    struct ViewPlacement {
        float mScreenWidth = 0.0f;
        float mScreenHeight = 0.0f;
        Vector3 mPosition;
        Vector3 mScale;
    };
    // The virtual screen of a camera and viewport for the reference size
    // (its size, and the projection over it); false when it has no area.
    static bool PlaceScreen(const CameraParameterSetup& camera, const ViewportExtent& viewport,
                            const Vector2& reference, bool bWorldSpaceZ, ViewPlacement& out, Matrix4& projection);
    // The text on the screen PlaceScreen made (out holds it already); false
    // when the text lies off it.
    bool PlaceInView(const CameraParameterSetup& camera, const String& text, const Font& font, ViewPlacement& out);
    // The quads of the current page, one texture page after the other;
    // widens the box by every measured glyph.
    void WriteGlyphQuads(const String& text, const Font& font, RenderFrameContext* frame, TextBounds& box);
    void RemoveKeyCallbacks();
    // A dialog key changed: the dialog text is resolved again, the layout rebuilt.
    void MarkDialogChanged();

    // How a walk reads characters and measures them: the font fetched once
    // per walk (null when it does not load), its encoding and the kerning.
    struct TextReader {
        const Font* mpFont = nullptr;
        bool mbUnicode = false;
        float mKerning = 1.0f;

        uint32_t Read(const char*& position, const char* end) const;
        uint32_t Peek(const char* position, const char* end) const;
        // The glyph's advance times the kerning; 0 without a font.
        float Advance(uint32_t ch) const;
    };
    TextReader MakeReader() const;

    // The walkers' shared break test, after reading ch with the rest of the
    // text at position: may a line break before the next character? False
    // at the end of the text.
    static bool IsBreakBefore(const TextReader& reader, uint32_t ch, const char* position, const char* end);
    // Does accumulated + wordScale x the width of the word at position pass limit?
    bool WordPassesLimit(const TextReader& reader, const char* position, const char* end, float accumulated,
                         float wordScale, float limit) const;
    float MeasureWordWidth(const TextReader& reader, const char* from, const char* end) const;
    float MeasureLineWidth(const TextReader& reader, const char* from, const char* end) const;
    float MeasureHeight(const TextReader& reader, const char* from, const char* end) const;
    float GetLineStartX(const TextReader& reader, const char* from, const char* end) const;
    // The wrap width in glyph units.
    float WrapLimit(const TextReader& reader) const;
    bool IsWordWrap() const { return (mFlags & eFlag_WordWrap) != 0; }
    // Whether a later break stops at the line limit (none at 0 or less).
    bool IsAtMaxLines(int32_t lines) const { return mMaxLines > 0 && lines >= mMaxLines; }
    // mMaxLines - 1, the index of a page's last line, kept in range.
    int32_t LastLineIndex() const { return SaturatingSub(mMaxLines, 1); }

    Agent* mpAgent = nullptr;
    Node* mpNode = nullptr;
    // The set the callbacks are on, held so that they can be removed after
    // the agent has gone.
    Handle<PropertySet> mhAgentProperties;
    Handle<Font> mhFont;
    Ptr<K3MeshVertexState> mpGlyphVertexState;
    Ptr<K3MeshVertexState> mpBackgroundVertexState;
    // Left, bottom, right, top of the last built geometry, extrusion included.
    float mBounds[4] = {};
    int32_t mGlyphVertexCount = 0;
    Handle<DialogResource> mhDialogResource;
    String mDialogTextName;
    Handle<Dlg> mhDlg;
    String mDlgNodeName;
    String mDialogText;
    String mTextValue;
    bool mbDialogTextDirty = false;
    bool mbLayoutDirty = false;
    uint32_t mFlags = 0;
    bool mbDraw = true;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional{1.0f, 1.0f, 1.0f};
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mShadowHeight = 2.0f;
    int32_t mLastBuildFrame = -1;
    float mWrapWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    Vector3 mOffset;
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    int32_t mMaxLines = 2;
    int32_t mCurPage = 0;
    // The first character of every page, then the text's character count.
    DCArray<int32_t> mPageStarts;
    Vector2 mReferenceScreenSize{800.0f, 450.0f};
    Ptr<PlaybackController> mpPlaybackController;
    float mPlaybackSpeed = 0.0f;
    bool mbWorldSpaceZ = false;
    // Per texture page, the glyph indices written up to its end (cumulative).
    int32_t mTexturePageIndexEnd[kTexturePageCount] = {};
    // Per character slot of the current page, its quad's texture page or -1.
    DCArray<int32_t> mGlyphTexturePage;
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Text);

template <>
struct MetaClassBuilder<RenderObject_Text> {
    static void Build(MetaClassDescription& description);
};
