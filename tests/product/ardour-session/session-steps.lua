-- Steps the session scripts share; each script loads this file from the runner's folder
-- (CADMIRA_SCRIPTS).

-- The Dummy backend at the rate given with 1024-sample periods.
function use_dummy_backend (rate)
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (backend, "no Dummy backend")
	backend:set_sample_rate (rate)
	backend:set_buffer_size (1024)
end

-- Rolls from the start for the seconds given (none: no roll), saves and closes the session,
-- telling each step through say.
function roll_save_close (roll_seconds, say)
	if roll_seconds > 0 then
		Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
		Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
		ARDOUR.LuaAPI.usleep (roll_seconds * 1000000)
		Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
		ARDOUR.LuaAPI.usleep (200000)
		say ("rolled")
	end
	Session:save_state ("", false, false, false, false, false)
	say ("saved")
	close_session ()
	say ("closed")
end
