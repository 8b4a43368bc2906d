# A random preset of the current bank, chosen by name so that it crossfades as set.
import random

from DmxApi import *

count = GetNumPresets()
if count > 0:
    LoadPreset(GetPresetName(random.randrange(count)))
else:
    VeltaWrite("Random Preset: the current bank holds no presets\n")
