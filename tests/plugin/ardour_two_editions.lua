-- Runs inside the real host's headless session tool (ardour7-lua), on its dummy audio
-- backend: VELTA (fx) on an audio track and VELTA (instrument) on a MIDI track of one
-- new session, rolling. Both instances must share one DMX output thread ("DmxHandler")
-- and one timer thread of the framework. Any failed check raises an error, which ends
-- the tool with a non-zero status.
--
--   ardour_two_editions.lua <session folder>

local folder = arg[1]
assert (folder, "bad arguments")

local function check (condition, ...)
	if not condition then
		error (table.concat ({ ... }, " "), 2)
	end
end

-- How many threads of this process carry each name. The session tool runs the shell
-- that reads them, so the tool is the shell's parent.
local function threadCounts ()
	local counts = {}
	local listing = io.popen ("cat /proc/$PPID/task/*/comm")
	for name in listing:lines () do
		counts[name] = (counts[name] or 0) + 1
	end
	listing:close ()
	return counts
end

AudioEngine:set_backend ("None (Dummy)", "", "")
check (create_session (folder, "two", 48000), "cannot create the session")

local audio = Session:new_audio_track (2, 2, nil, 1, "VELTA audio", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, false):front ()
local effect = ARDOUR.LuaAPI.new_plugin (Session, "VELTA (fx)", ARDOUR.PluginType.LXVST, "")
check (not effect:isnil (), "the host does not know VELTA (fx)")
check (audio:add_processor_by_index (effect, 0, nil, true) == 0, "cannot add VELTA (fx)")

local instrumentInfo = ARDOUR.LuaAPI.new_plugin_info ("VELTA (instrument)", ARDOUR.PluginType.LXVST)
check (not instrumentInfo:isnil (), "the host does not know VELTA (instrument)")
local midi = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                     ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, instrumentInfo,
                                     nil, nil, 1, "VELTA MIDI", ARDOUR.PresentationInfo.max_order,
                                     ARDOUR.TrackMode.Normal, true, false):front ()
check (not midi:nth_plugin (0):isnil (), "VELTA (instrument) is not on the MIDI track")
check (midi:nth_plugin (0):display_name () == "VELTA (instrument)", "found", midi:nth_plugin (0):display_name ())

Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)

local counts = threadCounts ()
for _, name in ipairs ({ "DmxHandler", "JUCE Timer" }) do
	print (string.format ("%s threads: %d", name, counts[name] or 0))
	check (counts[name] == 1, "expected one", name, "thread for both editions, found", counts[name] or 0)
end

Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
close_session ()
print ("two editions: ok")
