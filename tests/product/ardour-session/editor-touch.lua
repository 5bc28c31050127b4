-- The session editor-touch opens in Ardour's GUI: Dummy backend at 48 kHz, one stereo track with
-- the plug-in named CADMIRA_PLUGIN (type CADMIRA_PLUGIN_TYPE, LXVST or VST3) and every one of its
-- parameters' automation lanes in Touch (or the state CADMIRA_LANE_STATE names: Off, Play, Write,
-- Touch, Latch), saved and closed.
local work = os.getenv ("CADMIRA_WORK")
local name = os.getenv ("CADMIRA_PLUGIN")
local kind = os.getenv ("CADMIRA_PLUGIN_TYPE") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LXVST
local state = ARDOUR.AutoState[os.getenv ("CADMIRA_LANE_STATE") or "Touch"]
assert (state, "no automation state " .. (os.getenv ("CADMIRA_LANE_STATE") or ""))
local rate = 48000
dofile (os.getenv ("CADMIRA_SCRIPTS") .. "/session-steps.lua")

use_dummy_backend (rate)
assert (create_session (work .. "/session", "session", rate), "the session was not created")

local tracks = Session:new_audio_track (2, 2, nil, 1, "Touch", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, name, kind, "")
assert (not plugin:isnil (), name .. " was not found")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, name .. " was not added")
local insert = plugin:to_insert ()
local plug = insert:plugin (0)
local touched = 0
for index = 0, plug:parameter_count () - 1 do
	if plug:parameter_is_input (index) and plug:parameter_is_control (index) then
		local control = insert:to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index), true)
		if not control:isnil () then
			control:set_automation_state (state)
			touched = touched + 1
		end
	end
end
assert (touched > 0, name .. " has no automatable parameter")
print ("lanes " .. touched)
insert = nil
plug = nil
plugin = nil
track = nil
tracks = nil
collectgarbage ()
roll_save_close (0, print)
quit ()
