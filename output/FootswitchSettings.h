#pragma once

// The settings of the interface's two foot switches, A and B: how long the timing
// windows are and which action each gesture triggers. A show's patch file stores them;
// the foot-switch handler acts on them. A plain value; copy it whole.

namespace velta
{

struct FootswitchSettings
{
    // Actions are the foot-switch observer codes: 0 none, 1 next preset, 2 previous
    // preset, 3 random preset, 4 next bank, 5 previous bank, 6 random bank, 7 last
    // preset on, 8 last preset off, 9 tap tempo.
    static constexpr int defaultDoubleClickTime = 150;  // ms
    static constexpr int defaultHoldTime = 150;         // ms

    int doubleClickTime = defaultDoubleClickTime;  // window for the second click, ms
    int holdTime = defaultHoldTime;                // press this long for click-and-hold, ms
    int singleClickActionA = 0;
    int singleClickActionB = 0;
    int doubleClickActionA = 0;
    int doubleClickActionB = 0;
    int holdActionA = 0;
    int holdActionB = 0;
    int invertA = 0;  // 1: the switch reports the opposite of its pressed state
    int invertB = 0;

    bool operator== (const FootswitchSettings& other) const noexcept
    {
        return doubleClickTime == other.doubleClickTime && holdTime == other.holdTime
            && singleClickActionA == other.singleClickActionA && singleClickActionB == other.singleClickActionB
            && doubleClickActionA == other.doubleClickActionA && doubleClickActionB == other.doubleClickActionB
            && holdActionA == other.holdActionA && holdActionB == other.holdActionB
            && invertA == other.invertA && invertB == other.invertB;
    }

    bool operator!= (const FootswitchSettings& other) const noexcept { return ! (*this == other); }
};

} // namespace velta
