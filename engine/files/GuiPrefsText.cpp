/*
 * Holds two process-wide strings, the last preferences text and its member name, behind one shared
 * mutex; each getter returns a copy taken under the lock, so readers never see a half-written
 * value.
 */
#include "engine/files/GuiPrefsText.h"

#include <mutex>

namespace velta
{

namespace
{
    // Function-local statics are built on first use, so any caller gets the same objects without
    // depending on static initialization order.
    std::mutex& prefsLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::string& prefsText()
    {
        static std::string text;
        return text;
    }

    std::string& memberName()
    {
        static std::string name;
        return name;
    }
} // namespace

std::string getGuiPrefsText()
{
    std::lock_guard<std::mutex> guard (prefsLock());
    return prefsText();
}

void setGuiPrefsText (const std::string& text)
{
    std::lock_guard<std::mutex> guard (prefsLock());
    prefsText() = text;
}

std::string getGuiPrefsMemberName()
{
    std::lock_guard<std::mutex> guard (prefsLock());
    return memberName();
}

void setGuiPrefsMemberName (const std::string& name)
{
    std::lock_guard<std::mutex> guard (prefsLock());
    memberName() = name;
}

} // namespace velta
