-- The developer utilities hand their arguments back.
for _, f in ipairs({VantleFunc, VantleFunc2, VantleFunc3}) do
    local x, y = f(1, "x")
    expect_eq(x, 1) expect_eq(y, "x")
end
