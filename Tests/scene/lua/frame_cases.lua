-- Case tables whose rows need engine frames between their request and their
-- checks: the C++ driver calls request(i) for each row, runs the frames,
-- then calls check(i). Both functions get the row and its number.
function FrameCases(rows, request, check)
    return {
        count = #rows,
        request = function(i) request(rows[i], i) end,
        check = function(i) check(rows[i], i) end,
    }
end
