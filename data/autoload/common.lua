-- Helpers every script of the game may use. Numbers handed to the engine as
-- integers are truncated there: round them here where rounding is meant.

function round(x)
    if x >= 0 then
        return math.floor(x + 0.5)
    end
    return math.ceil(x - 0.5)
end

function clamp(x, low, high)
    if x < low then
        return low
    end
    if x > high then
        return high
    end
    return x
end

function lerp(a, b, t)
    return a + (b - a) * t
end

-- In a level script: calls fn once a frame for the given seconds of game time.
function everyFrameFor(seconds, fn)
    while timer(seconds) do
        fn()
    end
end

print("autoload:common.lua: script helpers ready")
