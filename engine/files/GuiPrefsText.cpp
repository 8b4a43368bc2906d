#include "engine/files/GuiPrefsText.h"

#include <mutex>

namespace velta
{

namespace
{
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

} // namespace velta
