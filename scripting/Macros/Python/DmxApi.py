"""VELTA's macro API: the functions a macro calls to read and set the lighting.

Channels are numbered 0..511 (DMX channel 1..512), except RemoveFixture, which takes
the DMX channel number 1..512. Numbers must be int (or float where a setting is a real
number) and texts str; anything else raises TypeError or OverflowError.

    from DmxApi import *
    SetChVal(0, 255)            # DMX channel 1 full
"""

import _DmxApi

# Every function the module offers (the helper row of generated bindings excepted), so
# that a function the module gains is here without a second list.
_FUNCTIONS = [name for name in dir(_DmxApi) if not name.startswith("_") and not name.startswith("SWIG_")]
globals().update({name: getattr(_DmxApi, name) for name in _FUNCTIONS})

__all__ = _FUNCTIONS + ["NUM_CHANNELS", "selected_channels"]

NUM_CHANNELS = 512


def selected_channels():
    """The indexes (0..511) of the channels selected in the editor, in order."""
    return [GetSelCh(i) for i in range(GetNumSelCh())]
