-- Archive paths found by pattern, in byte order (capitals first). PACK is the
-- path of pack.qbarch; other.qbarch and Zed.qbarch lie beside it.
local cases = {
    -- pattern, file names the paths end in
    {"*pack.qbarch", {"pack.qbarch"}},
    {"*.qbarch", {"Zed.qbarch", "other.qbarch", "pack.qbarch"}},
    {"*.nothing", {}},
}
for i, case in ipairs(cases) do
    local found = ResourceAchiveFind(case[1])
    expect_eq(#found, #case[2], "case " .. i .. " count")
    for k, tail in ipairs(case[2]) do
        expect_eq(found[k]:sub(-#tail), tail, "case " .. i .. " entry " .. k)
    end
end
expect_eq(ResourceAchiveFind("*pack.qbarch")[1], PACK, "the whole path")
