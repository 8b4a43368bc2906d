// The framework's VST 2 wrapper includes this path inside its namespace Vst2; it finds
// our own definitions there. The plug-in's wrapper unit includes VstInterface.h at
// global scope first, so this only names them.
#ifndef VELTA_PLATFORM_VST2_VSTINTERFACE_H
 #error "include platform/vst2/VstInterface.h before the framework's VST 2 wrapper"
#endif

using namespace ::velta::vst2;
