-- Script threads run from Lua: a function started with startThread runs as a
-- coroutine that the main update function resumes once a frame until it
-- ends. Inside one, waitFrames(n) gives up the next n frames. (Level scripts
-- run by script entities are resumed by the engine instead and wait with
-- sleep and timer.)
--
-- clearCoroutines() drops every thread started here; the game calls it when
-- it leaves a game state.

local threads = {}

function startThread(fn, ...)
    local thread = { co = coroutine.create(fn), args = { ... }, started = false }
    threads[#threads + 1] = thread
    return thread.co
end

function waitFrames(count)
    for i = 1, count do
        coroutine.yield()
    end
end

function clearCoroutines()
    threads = {}
end

function threadCount()
    return #threads
end

-- Resumes every thread once; an ended thread leaves the list, a failed one
-- leaves it too and its error is raised once the others have run.
local function updateThreads()
    local running = threads
    local failure = nil
    local i = 1
    while i <= #running do
        local thread = running[i]
        local ok, err
        if thread.started then
            ok, err = coroutine.resume(thread.co)
        else
            thread.started = true
            ok, err = coroutine.resume(thread.co, unpack(thread.args))
        end
        if not ok and failure == nil then
            failure = err
        end
        if coroutine.status(thread.co) == "dead" then
            table.remove(running, i)
        else
            i = i + 1
        end
    end
    if failure ~= nil then
        error("script thread failed: " .. tostring(failure), 0)
    end
end

setMainUpdateFunction(updateThreads)
