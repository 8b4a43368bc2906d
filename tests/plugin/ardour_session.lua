-- Runs inside the real host's headless session tool (ardour7-lua), on its dummy audio
-- backend. Two phases, each in a process of its own, as a user quits and reopens:
--
--   create <session folder> <plug-in name> <parameter> <value> <program> <lit|-> <level change dB|-> <latency|->
--     (the parameter is a host index or a parameter name)
--     makes a session with one stereo track: a sine generator, then the plug-in. Rolls
--     audio through it, sets the parameter (normalised value) and the host program,
--     rolls again and saves. With a level change given, the track's output level must
--     move by that many dB (± 0.5) when the parameter is set. With lit given (a host
--     parameter's name), the program must bring that parameter to 1. With a latency
--     given, the host must know the plug-in's delay as that many samples (at 48 kHz).
--   reload <session folder> <plug-in name> <parameter> <value> <program> <lit|->
--     opens the saved session, checks the parameter came back (and lit, with the
--     program), rolls audio through the plug-in again and saves the snapshot
--     "reloaded", in which the host records the program the plug-in reports.
--
-- Any failed check raises an error, which ends the tool with a non-zero status.

local mode, folder, pluginName = arg[1], arg[2], arg[3]
local parameterArgument, value, program = arg[4], tonumber (arg[5]), tonumber (arg[6])
local lit = (arg[7] ~= nil and arg[7] ~= "-") and arg[7] or nil
local levelChange = tonumber (arg[8] or "")
local latency = tonumber (arg[9] or "")
local trackName = "VELTA host check"
local sessionName = "velta"

assert (mode and folder and pluginName and parameterArgument and value and program, "bad arguments")
local parameter -- the host index, found once the plug-in is there

local function check (condition, ...)
	if not condition then
		error (table.concat ({ ... }, " "), 2)
	end
end

local function wait (seconds)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1e6))
end

-- The highest peak of both output channels of the track over a stretch of rolling.
local function peakOver (meter, seconds)
	meter:reset_max ()
	wait (seconds)
	local peak = -math.huge
	for channel = 0, 1 do
		peak = math.max (peak, meter:meter_level (channel, ARDOUR.MeterType.MeterMaxPeak))
	end
	return peak
end

-- The output level once it has settled: the sine generator fades in over about a
-- second, and a change made just before has to reach the output first.
local function settledPeak (track)
	local meter = track:peak_meter ()
	local previous = peakOver (meter, 0.1)
	for _ = 1, 40 do
		local peak = peakOver (meter, 0.1)
		if math.abs (peak - previous) < 0.01 then
			return peak
		end
		previous = peak
	end
	error ("the output level does not settle")
end

local function roll ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 100 do
		if Session:transport_rolling () then
			return
		end
		wait (0.01)
	end
	error ("the transport does not roll")
end

local function stop ()
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 100 do
		if not Session:transport_rolling () then
			return
		end
		wait (0.01)
	end
	error ("the transport does not stop")
end

-- The sine generator stands at -18 dBFS or below; anything under this is silence.
local silence = -80

local function checkPasses (track, what)
	local peak = settledPeak (track)
	print (string.format ("%s: output peak %.2f dBFS", what, peak))
	check (peak > silence and peak < 6, what .. ": no sound through the plug-in (peak " .. peak .. " dBFS)")
	return peak
end

-- The parameter argument is a host index or a parameter name.
local function findParameter (plugin)
	local count = plugin:parameter_count ()
	local index = tonumber (parameterArgument)
	if index then
		check (index >= 0 and index < count, "the plug-in has no parameter", index)
		return index
	end
	for i = 0, count - 1 do
		if plugin:parameter_label (i) == parameterArgument then
			return i
		end
	end
	error ("the plug-in has no parameter named " .. parameterArgument)
end

local function parameterValue (processor)
	local current = ARDOUR.LuaAPI.get_processor_param (processor, parameter, true)
	return current
end

-- The program's channel reaches 1 in the plug-in: it applies programs on its own timer.
local function checkLit (processor, what)
	if not lit then
		return
	end
	local plugin = processor:to_insert ():plugin (0)
	local index = nil
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == lit then
			index = i
		end
	end
	check (index, "the plug-in has no parameter named", lit)
	for _ = 1, 100 do
		if ARDOUR.LuaAPI.get_processor_param (processor, index, true) == 1 then
			print (string.format ("%s: %s is 1", what, lit))
			return
		end
		wait (0.02)
	end
	error (what .. ": the program did not bring " .. lit .. " to 1")
end

local function programRecord (info, index)
	-- The host offers the plug-in's programs as factory presets "VST:<id>:<index>".
	local suffix = string.format (":%04d", index)
	local count = 0
	local found = nil
	for preset in info:get_presets (false):iter () do
		if string.sub (preset.uri, 1, 4) == "VST:" then
			count = count + 1
			if string.sub (preset.uri, -#suffix) == suffix then
				found = preset
			end
		end
	end
	return found, count
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if mode == "create" then
	check (create_session (folder, sessionName, 48000), "cannot create the session")

	local tracks = Session:new_audio_track (2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order,
	                                        ARDOUR.TrackMode.Normal, false)
	local track = tracks:front ()
	local generator = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
	check (not generator:isnil (), "no sine generator")
	check (track:add_processor_by_index (generator, 0, nil, true) == 0, "cannot add the sine generator")

	local processor = ARDOUR.LuaAPI.new_plugin (Session, pluginName, ARDOUR.PluginType.LXVST, "")
	check (not processor:isnil (), "the host does not know the plug-in", pluginName)
	check (track:add_processor_by_index (processor, 1, nil, true) == 0, "cannot add the plug-in")
	local plugin = processor:to_insert ():plugin (0)
	parameter = findParameter (plugin)
	print (string.format ("parameters: %d; setting %d (%s) to %g", plugin:parameter_count (), parameter,
	                      plugin:parameter_label (parameter), value))

	roll ()
	local before = checkPasses (track, "as loaded")
	if latency then
		print (string.format ("the host knows a delay of %d samples", processor:signal_latency ()))
		check (processor:signal_latency () == latency, "the host knows a delay of", processor:signal_latency (),
		       "samples, not", latency)
	end

	check (ARDOUR.LuaAPI.set_processor_param (processor, parameter, value), "cannot set the parameter")
	local after = checkPasses (track, "parameter set")
	check (math.abs (parameterValue (processor) - value) < 1e-3,
	       "the plug-in reports parameter", parameter, "as", parameterValue (processor), "not", value)
	if levelChange then
		check (math.abs ((after - before) - levelChange) < 0.5,
		       "the level moved by", after - before, "dB, not", levelChange)
	end

	local info = ARDOUR.LuaAPI.new_plugin_info (pluginName, ARDOUR.PluginType.LXVST)
	local record, programs = programRecord (info, program)
	print ("programs: " .. programs)
	check (record, "the plug-in offers no program", program, "(it has", programs, ")")
	check (plugin:load_preset (record), "cannot choose program", program)
	checkPasses (track, "program chosen")
	checkLit (processor, "program chosen")
	-- A program may set parameters of its own: the one under test is set again after it.
	check (ARDOUR.LuaAPI.set_processor_param (processor, parameter, value), "cannot set the parameter")
	checkPasses (track, "parameter set again")

	stop ()
	check (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
	close_session ()
elseif mode == "reload" then
	check (load_session (folder, sessionName), "cannot load the session")
	local track = Session:route_by_name (trackName)
	check (not track:isnil (), "the saved track is gone")
	local processor = track:nth_plugin (1)
	check (not processor:isnil (), "the saved plug-in is gone")
	check (processor:display_name () == pluginName, "found", processor:display_name (), "in place of", pluginName)
	parameter = findParameter (processor:to_insert ():plugin (0))
	check (math.abs (parameterValue (processor) - value) < 1e-3,
	       "after reloading, parameter", parameter, "is", parameterValue (processor), "not", value)
	checkLit (processor, "reloaded")

	roll ()
	checkPasses (track, "reloaded")
	stop ()
	check (Session:save_state ("reloaded", false, false, false, false, false) == 0, "cannot save the snapshot")
	close_session ()
else
	error ("unknown mode " .. mode)
end
print (mode .. ": ok")
