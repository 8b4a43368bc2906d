#include "engine/model/GlobalClock.h"

namespace velta
{

GlobalClock& GlobalClock::instance()
{
    // Created on first use by whichever thread gets there first; never deleted.
    static GlobalClock* clock = new GlobalClock();
    return *clock;
}

} // namespace velta
