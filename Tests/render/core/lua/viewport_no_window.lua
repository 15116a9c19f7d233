-- Without a game window every conversion gives nil and the viewport is empty.

for i, f in ipairs({DeviceToViewport, ScreenToViewport, ViewportToDevice, ViewportToScreen}) do
    expect_eq(f({x = 0.5, y = 0.5}), nil, "function " .. i)
    expect_eq(select('#', f({x = 0.5, y = 0.5})), 1, "nil is one result: function " .. i)
end
expect_eq(GetViewportDimensions().x, 0)
