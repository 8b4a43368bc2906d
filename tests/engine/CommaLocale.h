#pragma once

// Sets a comma-decimal locale (de_DE.UTF-8) for the lifetime of the object, as a host
// may have set for the whole process, and restores "C" afterwards. The locale is
// compiled once per test run into a temporary folder with localedef, so the test does
// not depend on the machine's generated locales.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velta::test
{

class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        static const bool built = build();
        active = built && std::setlocale (LC_ALL, "de_DE.UTF-8") != nullptr;
    }

    ~ScopedCommaLocale() { std::setlocale (LC_ALL, "C"); }

    ScopedCommaLocale (const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator= (const ScopedCommaLocale&) = delete;

    // True when the C library really formats with a decimal comma now.
    bool isActive() const
    {
        char buffer[16];
        std::snprintf (buffer, sizeof (buffer), "%.1f", 1.5);
        return active && std::string (buffer) == "1,5";
    }

private:
    static bool build()
    {
        char folder[] = "/tmp/velta-locale-XXXXXX";

        if (mkdtemp (folder) == nullptr)
            return false;

        const std::string command = std::string ("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";

        if (std::system (command.c_str()) != 0)
            return false;

        setenv ("LOCPATH", folder, 1);
        return true;
    }

    bool active = false;
};

} // namespace velta::test
