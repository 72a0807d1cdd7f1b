-- The groove demo level's script, run by the level's script entity. It sets
-- the level's look (depth of field around the play lane, two colour-grading
-- tables), then again and again: for three seconds of game time it runs once
-- a frame (the first frames say so), blending the grading from the plain
-- table to the warm one with the bloom rising alongside (and back again in
-- the next round); it reports how many frames that was and sleeps two
-- seconds.

-- The demo camera stands 35 units in front of the play lane: the lane is in
-- focus, the hills (15 units behind it) soften and the sky (40 behind) blurs.
local cameraDistance = 35.0
setDoF(true)
setDoF(cameraDistance - 15.0, cameraDistance, cameraDistance + 40.0)
setNewLUT("groovedemo:lut_identity.tex")
setNewLUT("groovedemo:lut_warm.tex")
setLUTPerc(0.0)
setBloom(1.0)

print("groovedemo.lua: the level script starts")
-- Frames of one round: three seconds at 60 frames a second until the first
-- round has counted them.
local framesPerRound = 180
local round = 0
while true do
    round = round + 1
    local warming = round % 2 == 1
    local frames = 0
    while timer(3.0) do
        frames = frames + 1
        if round == 1 and frames <= 3 then
            print("groovedemo.lua: frame " .. frames)
        end
        local blend = math.min(frames / framesPerRound, 1.0)
        if not warming then
            blend = 1.0 - blend
        end
        setLUTPerc(blend)
        setBloom(1.0 + 0.5 * blend)
    end
    local final = warming and 1.0 or 0.0
    setLUTPerc(final)
    setBloom(1.0 + 0.5 * final)
    if frames > 0 then
        framesPerRound = frames
    end
    print("groovedemo.lua: round " .. round .. " ran " .. frames .. " frames in three seconds")
    sleep(2.0)
end
