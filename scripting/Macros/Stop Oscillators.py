# Oscillators off on the selected channels.
from DmxApi import *

for ch in selected_channels():
    SetOscType(ch, 0)
