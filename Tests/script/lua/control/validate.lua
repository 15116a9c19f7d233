-- Validating a value that is no object at all is reported.
expect_report("ScriptError", "ValidateK3Object", function()
    expect_eq(ValidateK3Object(3), false)
end)
