/*
 * Returns the one process-wide preferences object, created on the first call.
 */
#include "engine/midi/MidiPreferences.h"

namespace velta
{

MidiPreferences& MidiPreferences::instance()
{
    static MidiPreferences preferences;
    return preferences;
}

} // namespace velta
