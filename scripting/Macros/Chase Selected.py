# A sine oscillator on every selected channel, their phases spread evenly over one
# cycle, so that the light runs along the selection.
from DmxApi import *

channels = selected_channels()
for k, ch in enumerate(channels):
    SetOscType(ch, 1)
    SetOscAmount(ch, 1.0)
    SetOscChase(ch, k / len(channels))
