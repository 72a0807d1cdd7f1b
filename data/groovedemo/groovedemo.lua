-- The groove demo level's script, run by the level's script entity: for
-- three seconds of game time it runs once a frame (the first frames say so),
-- then reports how many frames that was and sleeps two seconds; again and
-- again.

print("groovedemo.lua: the level script starts")
local round = 0
while true do
    round = round + 1
    local frames = 0
    while timer(3.0) do
        frames = frames + 1
        if round == 1 and frames <= 3 then
            print("groovedemo.lua: frame " .. frames)
        end
    end
    print("groovedemo.lua: round " .. round .. " ran " .. frames .. " frames in three seconds")
    sleep(2.0)
end
