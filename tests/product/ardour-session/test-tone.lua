ardour {
	["type"]    = "dsp",
	name        = "Cadmira Test Tone",
	category    = "Utility",
	license     = "MIT",
	description = [[Two sines computed from the transport position: the same samples at the same place in every run]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local rate = 48000

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local start = Session:transport_sample ()
	local left = outs[1]:array ()
	local right = outs[2]:array ()
	for i = 1, n_samples do
		local t = (start + i - 1) / rate
		local v = 0.05 * math.sin (2 * math.pi * 220 * t) + 0.03 * math.sin (2 * math.pi * 1330 * t)
		left[i] = v
		right[i] = 0.8 * v
	end
end
