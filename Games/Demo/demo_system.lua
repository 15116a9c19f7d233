-- Symbols, the player's stored settings, text files and the viewport, the
-- way a game uses them.

local chapter = {}

function chapter.Play()
    -- The weather names a script enumeration keeps.
    ScriptEnumSetValues("Demo Weather", "Sun", "Rain", "Fog")

    -- Visits counted outside the saves, for the player on this machine.
    RegistrySetValue("Quobrine Demo", "Visits", (RegistryGetValue("Quobrine Demo", "Visits") or 0) + 1)
    local visits = RegistryGetValue("Quobrine Demo", "Visits")

    -- Scripts are stored enciphered; the news is plain JSON text, read into a
    -- table and written back compactly, as a web service's answer would be.
    local news = HttpParseJson(GetTextFileContents("demo_news.json"))
    DemoLog("The news of the day: \"" .. tostring(news and news.headline) .. "\".")
    if news then
        local again = HttpParseJson(HttpToJson(news))
        DemoLog("Chapter " .. tostring(again.chapter) .. " visits " .. table.concat(again.scenes, ", ") ..
                ", by " .. tostring(again.author.name) .. ".")
    end

    -- Fresher news is the web service's to give, and this game names none:
    -- the request says why, and the news from the file stands.
    local fresh, code, problem = HttpGetAndWait("https://service.invalid/1/tool/news", 5, {}, true)
    if fresh == nil then
        DemoLog("No fresher news from the web (" .. tostring(problem) .. "); the harbour reads the printed sheet.")
    end

    local size = GetViewportDimensions()
    DemoLog("Visit " .. tostring(visits) .. " on this machine, seen through a " .. size.x .. "x" .. size.y ..
            " viewport.")
end

return chapter
