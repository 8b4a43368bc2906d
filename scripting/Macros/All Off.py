# Every channel to 0.
from DmxApi import *

for ch in range(NUM_CHANNELS):
    SetChVal(ch, 0)
