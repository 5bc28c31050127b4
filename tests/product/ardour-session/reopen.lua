-- Opens the session that session.lua saved (same backend and settings) and exports the same
-- range again into reopened/render.wav, then saves the project as the snapshot "reopened": a saved
-- project plays back, and saves, as it was saved.
local work = os.getenv ("CADMIRA_WORK")
local export_seconds = tonumber (os.getenv ("CADMIRA_EXPORT_SECONDS") or "30")
local rate = 48000
dofile (os.getenv ("CADMIRA_SCRIPTS") .. "/session-steps.lua")

use_dummy_backend (rate)

assert (load_session (work .. "/session", "session"), "the session was not opened")
print ("opened")

local export = Session:simple_export ()
assert (export:set_preset ("c1a7d3e2-5b4f-4e6a-9d8c-3f2e1b0a9c87"), "no export preset")
export:set_folder (work .. "/reopened")
export:set_range (0, rate * export_seconds)
assert (export:run_export (), "the export failed")
print ("exported")
Session:save_state ("reopened", false, false, false, false, false)
print ("saved")

close_session ()
print ("closed")
quit ()
