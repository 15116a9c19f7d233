-- Eight decoded bytes make a Symbol; anything else gives nil.
for _, text in ipairs({"AQID", "AQIDBAUGBw", "AQIDBAUGBwgJ", "", "!!!!!!!!!!!!", 5}) do
    expect_eq(Base64ToSymbol(text), nil, tostring(text))
end
