-- Run with the lighthouse open (see ShaderScriptFunctionsTest.cpp); the
-- game folder also holds single_mip.d3dtx, a texture of one mip level; the
-- boat's texture has several, the stairs' one.

expect_answers({
    {"TextureGetMipMapping", {"single_mip"}, {false}},
    {"TextureGetMipMapping", {"boat.d3dtx"}, {true}},
    {"TextureGetMipMapping", {Symbol("stairs.d3dtx")}, {false}},
    {"TextureGetMipMapping", {"no_such_texture"}, {n = 1}},
    {"TextureGetMipMapping", {}, {n = 1}},
    {"TextureSetFiltering", {"no_such_texture", true}, {}},
    {"TextureTestCollision", {"stairs", {x = 0, y = 0}, {x = 1, y = 1}, "stairs", {x = 0, y = 0}, {x = 1, y = 1}}, {0}},
    {"TextureTestCollision2", {"stairs", "stairs", {x = 0, y = 0}, 1}, {0}},
    {"Photo_IsSlotUsed", {0}, {false}},
    {"Photo_IsSlotUsed", {7}, {false}},
    {"Photo_IsPhotoReady", {0}, {false}},
    {"Photo_CapturePhoto", {0}, {}},
    {"Photo_SavePhotos", {}, {}},
    {"Photo_LoadPhotos", {}, {}},
    {"Photo_GetPhotoTexture", {0}, {n = 1}},
    {"ShaderGetAverageAlphaBuffer", {"keeper"}, {1}},
    {"ShaderRestoreAllTexturesFromTable", {{}}, {}},
    {"ShaderOverrideLightMapTextures", {"keeper", "a", "b", true}, {}},
    {"ShaderOverrideLightMapTexturesInScene", {"lighthouse"}, {}},
    {"ShaderOverrideLightMapTexture", {"keeper", "stairs", "stairs"}, {}},
    {"ShaderAdjustAlphaBuffer", {"keeper", 0.5}, {}},
    {"ShaderSetRenderScale", {"keeper", "stairs", Vector(1, 2, 3)}, {}},
    {"ShaderSetToonOutlineColor", {"keeper", "stairs", {r = 1, g = 0, b = 0, a = 1}}, {}},
    {"ShaderOverrideAllToonOutlineColors", {"keeper", {r = 1, g = 0, b = 0, a = 1}}, {}},
    {"ShaderRestoreAllToonOutlineColorsFromTable", {"keeper"}, {}},
})

-- Opaque black whatever it is asked.
for _, args in ipairs({{"stairs", 0, 0}, {"stairs", 1, 1}, {"no_such_texture", -5, 99}, {}}) do
    local pixel = TextureGetPixel(table.unpack(args))
    expect_eq(type(pixel), "table")
    expect_eq(pixel.r .. " " .. pixel.g .. " " .. pixel.b .. " " .. pixel.a, "0 0 0 1")
end
