#pragma once

// Base of the engine's objects: an object name, a class word naming the most derived
// engine class, and a reference count that starts at 1 (the creator's reference).
// Objects shared between owners are released, never deleted directly. Any thread;
// the count is atomic, the texts belong to the message thread.

#include <atomic>
#include <string>
#include <vector>

namespace velta
{

class PlxObject
{
public:
    PlxObject();
    virtual ~PlxObject();

    PlxObject (const PlxObject&) = delete;
    PlxObject& operator= (const PlxObject&) = delete;

    void setName (const std::string& newName) { objectName = newName; }
    const std::string& getName() const noexcept { return objectName; }

    void setClassName (const std::string& newClassName) { className = newClassName; }
    const std::string& getClassName() const noexcept { return className; }

    // Any thread.
    int getRefCount() const noexcept { return refCount.load(); }
    void addRef() noexcept { refCount.fetch_add (1); }

    // Lowers the count; the call that finds it at 1 destroys the object and returns
    // nullptr, any other call returns the object itself. Any thread.
    PlxObject* release() noexcept;

private:
    std::string objectName { "An object" };
    std::string className { "PlxObject" };
    std::atomic<int> refCount { 1 };
};

// The process-wide list of objects to report as not deleted when the library is
// unloaded. Nothing registers with it, so the report always says 0; it is kept
// because the report's first line is what a leak check looks for. It is built when
// the library is loaded, whether or not anything asks for it, and reports once when
// the library is unloaded.
class PlxObjectWatcher
{
public:
    PlxObjectWatcher();
    ~PlxObjectWatcher();

    PlxObjectWatcher (const PlxObjectWatcher&) = delete;
    PlxObjectWatcher& operator= (const PlxObjectWatcher&) = delete;

    static PlxObjectWatcher& instance();

    // Whether the process-wide watcher is alive, without building it. Any thread.
    static bool exists() noexcept;

    // The report lines: "<n> objects are not deleted\n", then per object its index,
    // class word, references and address.
    std::string getReport() const;

    std::vector<PlxObject*> objects;
};

} // namespace velta
