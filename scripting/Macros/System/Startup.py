# Runs when a VELTA instance starts, before its lighting exists (the first instance of
# a host finds no channels yet: getters answer 0). Every macro runs in the same
# namespace afterwards, so what is defined here is there for them too.

from DmxApi import *
