-- A headless Ardour session on a running JACK server (see run-jack): eight stereo tracks, each
-- with the test tone and one plug-in, a roll of a few seconds and a close. Settings come from the
-- environment: CADMIRA_BINDING (VST3, VST2, ZAM3, ZAM2, NODELAY, LSP2 or NONE), CADMIRA_TRACKS,
-- CADMIRA_ROLL_SECONDS, CADMIRA_TRACK_PAUSE_MS. The controls put another plug-in in Cadmira's
-- place: ZAM3 and ZAM2 Debian's ZamComp (VST 3, VST 2, no latency), NODELAY x42's delay line (LV2)
-- set to 144 samples (its latency is known only once it has run), LSP2 the LSP stereo limiter
-- (VST 2, latency known when it is switched on).
--
-- Tracks are added back to back by default. Ardour 7.3 on JACK then races with itself once a
-- plug-in with latency is in the session: latencies are recomputed (jack_recompute_total_latencies)
-- on one thread while another registers or connects ports, and libjack's request channel answers
-- the two threads' requests crosswise. Adding a plug-in whose latency is known when it is switched
-- on queues such a recompute on the auto-connect thread just as this thread registers the next
-- track's ports ("Failed to register port"); the auto-connect thread connecting a new track while
-- this thread recomputes leaves one of them waiting for an answer that never comes (a hang).
-- CADMIRA_TRACK_PAUSE_MS waits that long after each plug-in, as a person adding tracks would: it
-- takes the first window away, not the second.
local binding = os.getenv ("CADMIRA_BINDING") or "VST3"
local work = os.getenv ("CADMIRA_WORK")
local count = tonumber (os.getenv ("CADMIRA_TRACKS") or "8")
local roll_seconds = tonumber (os.getenv ("CADMIRA_ROLL_SECONDS") or "3")
local pause_ms = tonumber (os.getenv ("CADMIRA_TRACK_PAUSE_MS") or "0")
local rate = 48000
dofile (os.getenv ("CADMIRA_SCRIPTS") .. "/session-steps.lua")

local plugins = {
	VST3 = { "Cadmira", ARDOUR.PluginType.VST3 },
	VST2 = { "Cadmira", ARDOUR.PluginType.LXVST },
	ZAM3 = { "ZamComp", ARDOUR.PluginType.VST3 },
	ZAM2 = { "ZamComp", ARDOUR.PluginType.LXVST },
	NODELAY = { "http://gareus.org/oss/lv2/nodelay", ARDOUR.PluginType.LV2, 144 },
	LSP2 = { "Limiter Stereo", ARDOUR.PluginType.LXVST },
}

-- Each line is out at once: a host that hangs is stopped, and its buffered output would be lost.
local function say (text)
	print (text)
	io.stdout:flush ()
end

local function now ()
	return ARDOUR.LuaAPI.monotonic_time () / 1000
end

local backend = AudioEngine:set_backend ("JACK", "", "")
assert (backend, "no JACK backend")
assert (create_session (work .. "/session", "session", rate), "the session was not created")
say ("session created")

for i = 1, count do
	local start = now ()
	local tracks = Session:new_audio_track (2, 2, nil, 1, "Track " .. i, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert (tracks:size () == 1, "track " .. i .. " was not added")
	local track = tracks:front ()
	local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Cadmira Test Tone")
	assert (not tone:isnil (), "no test tone")
	assert (track:add_processor_by_index (tone, 0, nil, true) == 0, "the test tone was not added")
	local added = now ()
	local wanted = plugins[binding]
	if wanted then
		local plugin = ARDOUR.LuaAPI.new_plugin (Session, wanted[1], wanted[2], "")
		assert (not plugin:isnil (), wanted[1] .. " (" .. binding .. ") was not found")
		if wanted[3] then
			assert (ARDOUR.LuaAPI.set_processor_param (plugin, 0, wanted[3]), "the delay was not set")
		end
		assert (track:add_processor_by_index (plugin, 1, nil, true) == 0, wanted[1] .. " was not added to track " .. i)
	end
	say (string.format ("track %d added: track %.0f ms, plug-in %.0f ms", i, added - start, now () - added))
	if pause_ms > 0 then
		ARDOUR.LuaAPI.usleep (pause_ms * 1000)
	end
end
-- Lua must not hold the session's objects past its end.
collectgarbage ()
say ("tracks added")

roll_save_close (roll_seconds, say)
quit ()
