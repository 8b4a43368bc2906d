#include "engine/model/PlxObject.h"

#include "engine/files/TextNumbers.h"

#include <cstdio>

namespace velta
{

PlxObject::PlxObject() = default;
PlxObject::~PlxObject() = default;

PlxObject* PlxObject::release() noexcept
{
    if (refCount.fetch_sub (1) == 1)
    {
        delete this;
        return nullptr;
    }

    return this;
}

//==============================================================================
namespace
{
    std::atomic<bool> watcherAlive { false };
}

PlxObjectWatcher::PlxObjectWatcher()
{
    watcherAlive = true;
}

PlxObjectWatcher& PlxObjectWatcher::instance()
{
    // Lives until the library is unloaded.
    static PlxObjectWatcher watcher;
    return watcher;
}

bool PlxObjectWatcher::exists() noexcept { return watcherAlive.load(); }

// Built while the library loads, so the report at unload is written even when nothing
// asked for the watcher. This file is always linked: every engine object is a PlxObject.
[[maybe_unused]] static PlxObjectWatcher& watcherAtLoad = PlxObjectWatcher::instance();

std::string PlxObjectWatcher::getReport() const
{
    std::string report = formatInt (static_cast<int64_t> (objects.size())) + " objects are not deleted\n";

    for (size_t i = 0; i < objects.size(); ++i)
    {
        char address[32];
        std::snprintf (address, sizeof (address), "%p", static_cast<const void*> (objects[i]));

        report += "\tObject " + formatInt (static_cast<int64_t> (i)) + "\n";
        report += "\t\tClassname\t= " + objects[i]->getClassName() + "\n";
        report += "\t\tReferences\t= " + formatInt (objects[i]->getRefCount()) + "\n";
        report += "\t\tAddress\t= " + std::string (address) + "\n";
    }

    return report;
}

PlxObjectWatcher::~PlxObjectWatcher()
{
    // There is no debugger output channel here: a debug build writes the report to
    // standard error, a release build keeps quiet.
#if ! defined(NDEBUG)
    std::fputs (getReport().c_str(), stderr);
#endif
    watcherAlive = false;
}

} // namespace velta
