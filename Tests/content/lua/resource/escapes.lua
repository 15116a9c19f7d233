-- Names that could leave their location: nothing is made, copied, loaded or
-- deleted through them. FOLDER is the mounted folder, SECOND a folder
-- location beside it and OUTSIDE the folder holding SECOND.
local names = {
    "../escape.txt", "..\\escape.txt", "sub/escape.txt", OUTSIDE .. "escape.txt", "/etc/escape.txt",
    "C:/Windows/escape.txt", "qbcache:../escape.tdoc", "bad\nname.txt", "nul\0name.tdoc",
    "logical:<HandleTest>/../escape.txt", "..", FOLDER .. "../escape.tdoc", SECOND .. "../escape.txt",
}
local calls = {
    -- label, call of the name, answer
    {"Create", function(name) return Create(name) end, false},
    {"copy to", function(name) return ResourceCopy("source.txt", name) end, false},
    {"typed copy to", function(name) return ResourceCopy("note.tdoc", name) end, false},
    {"copy from", function(name) return ResourceCopy(name, SECOND .. "taken.txt") end, false},
    {"Load", function(name) return Load(name) end, nil},
    {"delete", function(name) return ResourceDelete(name) end, false},
    {"exists", function(name) return ResourceExists(name) end, false},
}
for i, name in ipairs(names) do
    for _, call in ipairs(calls) do
        expect_eq(call[2](name), call[3], call[1] .. " name " .. i)
    end
end
