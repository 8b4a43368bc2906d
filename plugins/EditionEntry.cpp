// One edition of the plug-in as the host sees it: the VST 2 entry points and the
// edition's identity (compiled in by velta_add_plugin_edition), over the product library
// found beside this one, which makes the instance.

#include "plugin/PluginIdentity.h"

namespace
{
const velta::PluginIdentity identity { VeltaEdition_Name, VeltaEdition_Product, VeltaEdition_UniqueId,
                                       velta::vst2::VeltaEdition_Category, VeltaEdition_IsSynth };
} // namespace

#define VELTA_VST_EXPORT extern "C" __attribute__ ((visibility ("default")))

VELTA_VST_EXPORT velta::vst2::AEffect* VSTPluginMain (velta::vst2::audioMasterCallback host);
VELTA_VST_EXPORT velta::vst2::AEffect* VSTPluginMain (velta::vst2::audioMasterCallback host)
{
    return veltaPluginEntry (host, &identity);
}

// Older Linux hosts look the entry up as "main".
VELTA_VST_EXPORT velta::vst2::AEffect* veltaEditionMainAlias (velta::vst2::audioMasterCallback host) asm ("main");
VELTA_VST_EXPORT velta::vst2::AEffect* veltaEditionMainAlias (velta::vst2::audioMasterCallback host)
{
    return veltaPluginEntry (host, &identity);
}
