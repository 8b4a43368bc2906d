# The selected channels to full.
from DmxApi import *

for ch in selected_channels():
    SetChVal(ch, 255)
