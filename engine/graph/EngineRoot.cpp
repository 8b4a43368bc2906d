#include "engine/graph/EngineRoot.h"

#include "engine/graph/ADspModule.h"

namespace velta
{

EngineRoot* findEngineRoot (const ADspModule* module)
{
    if (module == nullptr)
        return nullptr;

    return const_cast<ADspModule*> (module->getRoot())->asEngineRoot();
}

bool isRootActive (const ADspModule* module)
{
    const auto* root = findEngineRoot (module);
    return root != nullptr && root->isActive();
}

ParamClock* getRootParamClock (const ADspModule* module)
{
    auto* root = findEngineRoot (module);
    return root != nullptr ? root->getEngineParamClock() : nullptr;
}

} // namespace velta
