"""VELTA's macro API: the functions a macro calls to read and set the lighting.

Channels are numbered 0..511 (DMX channel 1..512), except RemoveFixture, which takes
the DMX channel number 1..512. Numbers must be int (or float where a setting is a real
number) and texts str; anything else raises TypeError or OverflowError.

    from DmxApi import *
    SetChVal(0, 255)            # DMX channel 1 full
"""

from _DmxApi import (
    RepeatLastFixture, RemoveFixture,
    VeltaWrite, Message,
    GetNumSelCh, GetSelCh, SelectCh,
    GetChName, SetChVal, GetChVal, SetChInvert, GetChInvert, SetChEnabled, GetChEnabled,
    SetOscAmount, GetOscAmount, SetOscChase, GetOscChase, SetOscSpeed, GetOscSpeed,
    SetOscShape, GetOscShape, SetOscType, GetOscType,
    SetStLevel, GetStLevel, SetStBand, GetStBand, SetStAttack, GetStAttack,
    SetStRelease, GetStRelease, SetStDir, GetStDir,
    GetNumBanks, GetBankName, LoadBank, GetNumPresets, GetPresetName, LoadPreset,
    SaveCurrentPreset,
)

__all__ = [
    "RepeatLastFixture", "RemoveFixture",
    "VeltaWrite", "Message",
    "GetNumSelCh", "GetSelCh", "SelectCh",
    "GetChName", "SetChVal", "GetChVal", "SetChInvert", "GetChInvert", "SetChEnabled", "GetChEnabled",
    "SetOscAmount", "GetOscAmount", "SetOscChase", "GetOscChase", "SetOscSpeed", "GetOscSpeed",
    "SetOscShape", "GetOscShape", "SetOscType", "GetOscType",
    "SetStLevel", "GetStLevel", "SetStBand", "GetStBand", "SetStAttack", "GetStAttack",
    "SetStRelease", "GetStRelease", "SetStDir", "GetStDir",
    "GetNumBanks", "GetBankName", "LoadBank", "GetNumPresets", "GetPresetName", "LoadPreset",
    "SaveCurrentPreset",
    "NUM_CHANNELS", "selected_channels",
]

NUM_CHANNELS = 512


def selected_channels():
    """The indexes (0..511) of the channels selected in the editor, in order."""
    return [GetSelCh(i) for i in range(GetNumSelCh())]
