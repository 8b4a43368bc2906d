#pragma once

// What the preset store's tests share: the engine of StoreEngine.h, a disk that refuses
// writes, a recorder of notification codes, and bank, preset and folder listings.

#include "StoreEngine.h"

#include "engine/model/Observable.h"
#include "engine/presets/CmPreset.h"
#include "engine/presets/CmPresetBank.h"
#include "output/DmxHandler.h"
#include "support/TempHome.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace velta::test
{

// While it lives, no file of this process grows beyond a few bytes: writes fail as on a
// full disk. (A read-only folder stops no writer that runs as root.)
class DiskRefusesWrites
{
public:
    DiskRefusesWrites()
    {
        ::getrlimit (RLIMIT_FSIZE, &saved);
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        rlimit small = saved;
        small.rlim_cur = 16;
        ::setrlimit (RLIMIT_FSIZE, &small);
    }

    ~DiskRefusesWrites()
    {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, oldHandler);
    }

    DiskRefusesWrites (const DiskRefusesWrites&) = delete;
    DiskRefusesWrites& operator= (const DiskRefusesWrites&) = delete;

private:
    rlimit saved {};
    void (*oldHandler) (int) = nullptr;
};

// Records the codes an observable sends.
struct CodeRecorder : public Observer
{
    void update (Observable*, int code) override { codes.push_back (code); }
    std::vector<int> codes;
};

// The names of banks or presets, in list order.
inline std::vector<std::string> namesOf (const std::vector<CmPresetBank*>& banks)
{
    std::vector<std::string> names;
    for (const auto* b : banks)
        names.push_back (b->getName());
    return names;
}

inline std::vector<std::string> namesOf (const std::vector<CmPreset*>& presets)
{
    std::vector<std::string> names;
    for (const auto* p : presets)
        names.push_back (p != nullptr ? p->getName() : "(null)");
    return names;
}

// The names of a folder's entries, sorted by byte.
inline std::vector<std::string> entryNames (const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator (folder, error))
        names.push_back (e.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

} // namespace velta::test
