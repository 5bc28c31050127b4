-- A headless Ardour session with Cadmira: Dummy backend at 48 kHz with 1024-sample periods, one
-- stereo track with a test tone and Cadmira, an export of the first seconds (WAV, float, with
-- Ardour's export analysis), a roll and a save. Settings come from the environment (see run).
local binding = os.getenv ("CADMIRA_BINDING") or "VST3"
local work = os.getenv ("CADMIRA_WORK")
local export_seconds = tonumber (os.getenv ("CADMIRA_EXPORT_SECONDS") or "30")
local roll_seconds = tonumber (os.getenv ("CADMIRA_ROLL_SECONDS") or "30")
local rate = 48000
dofile (os.getenv ("CADMIRA_SCRIPTS") .. "/session-steps.lua")

use_dummy_backend (rate)

assert (create_session (work .. "/session", "session", rate), "the session was not created")

tracks = Session:new_audio_track (2, 2, nil, 1, "Cadmira", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
track = tracks:front ()
tone = ARDOUR.LuaAPI.new_luaproc (Session, "Cadmira Test Tone")
assert (not tone:isnil (), "no test tone")
assert (track:add_processor_by_index (tone, 0, nil, true) == 0, "the test tone was not added")
if binding ~= "NONE" then
	local kind = binding == "VST2" and ARDOUR.PluginType.LXVST or ARDOUR.PluginType.VST3
	plugin = ARDOUR.LuaAPI.new_plugin (Session, "Cadmira", kind, "")
	assert (not plugin:isnil (), "Cadmira (" .. binding .. ") was not found")
	assert (track:add_processor_by_index (plugin, 1, nil, true) == 0, "Cadmira was not added")
	-- CADMIRA_PARAMETERS ("8=0,17=0.4": host parameter index = normalized value) sets Cadmira's
	-- parameters before the export; the saved session keeps them.
	for index, value in string.gmatch (os.getenv ("CADMIRA_PARAMETERS") or "", "(%d+)=([%d.]+)") do
		assert (ARDOUR.LuaAPI.set_processor_param (plugin, tonumber (index), tonumber (value)),
			"no parameter " .. index)
		print ("parameter " .. index .. " (" .. plugin:to_insert ():plugin (0):parameter_label (tonumber (index)) .. ") = " .. value)
	end
	-- CADMIRA_SET ("adl=1,adf=0.5": parameter title = normalized value) sets Cadmira's parameters
	-- by their titles; CADMIRA_AUTOMATE ("adt=0.5:1") automates one from the first value at the
	-- session's start to the second at the export's end, played back (automation state Play).
	local function parameter_named (title)
		local plug = plugin:to_insert ():plugin (0)
		for index = 0, plug:parameter_count () - 1 do
			if plug:parameter_label (index) == title then
				return index
			end
		end
		error ("no parameter titled " .. title)
	end
	for title, value in string.gmatch (os.getenv ("CADMIRA_SET") or "", "([%w]+)=([%d.]+)") do
		assert (ARDOUR.LuaAPI.set_processor_param (plugin, parameter_named (title), tonumber (value)),
			"parameter " .. title .. " was not set")
		print ("set " .. title .. " = " .. value)
	end
	for title, from, to in string.gmatch (os.getenv ("CADMIRA_AUTOMATE") or "", "([%w]+)=([%d.]+):([%d.]+)") do
		local list, curve = ARDOUR.LuaAPI.plugin_automation (plugin, parameter_named (title))
		assert (not list:isnil (), "parameter " .. title .. " has no automation")
		curve:add (Temporal.timepos_t (0), tonumber (from), false, true)
		curve:add (Temporal.timepos_t (rate * export_seconds), tonumber (to), false, true)
		local control = plugin:to_insert ():to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, parameter_named (title)), false)
		assert (not control:isnil (), "parameter " .. title .. " has no automation control")
		control:set_automation_state (ARDOUR.AutoState.Play)
		print ("automated " .. title .. " from " .. from .. " to " .. to .. " in " .. curve:size () .. " points")
	end
	-- CADMIRA_LATENCY_PARAMETER (a host parameter index) is set to 0 while the transport rolls,
	-- with no editor ever shown; Ardour's own figure for the plug-in's latency is printed before
	-- and a second after ("latency 144", then "latency 0" once the plug-in told Ardour).
	local latency_parameter = tonumber (os.getenv ("CADMIRA_LATENCY_PARAMETER") or "")
	if latency_parameter then
		local insert = plugin:to_insert ()
		Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
		ARDOUR.LuaAPI.usleep (500000)
		print ("latency " .. insert:signal_latency ())
		assert (ARDOUR.LuaAPI.set_processor_param (plugin, latency_parameter, 0), "no parameter " .. latency_parameter)
		ARDOUR.LuaAPI.usleep (1000000)
		print ("latency " .. insert:signal_latency ())
		Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
		ARDOUR.LuaAPI.usleep (200000)
		insert = nil
	end
end
-- Lua must not hold the session's objects past its end.
plugin = nil
tone = nil
track = nil
tracks = nil
collectgarbage ()
print ("processors added")

if export_seconds > 0 then
	local export = Session:simple_export ()
	assert (export:set_preset ("c1a7d3e2-5b4f-4e6a-9d8c-3f2e1b0a9c87"), "no export preset")
	export:set_folder (work .. "/export")
	export:set_name ("render")
	export:set_range (0, rate * export_seconds)
	assert (export:run_export (), "the export failed")
	print ("exported")
end

roll_save_close (roll_seconds, print)
quit ()
