// A process that ends while a macro runs: the host's side of the plug-in (an engine with
// its universe, Preset Controller and banks on disk) and the interpreter's start-up
// script, which loops for ever over the macro API on its own thread. Once the loop runs,
// the program returns from main and the process exits under it, with the engine closed
// first ("closed", as a host closes the plug-in before it quits) or still open ("open").
// The loop writes a byte to the pipe named by VELTA_PROBE_ROUNDS_FD every round. The
// exit waits for a few more rounds twice: once the objects first made after the engine
// was built have gone (those the macro's own calls made), and last, once every
// exit-time destructor has run.
// HOME names the home the parent made; its "install" is the installation folder.
// Prints "exiting" when main returns; the exit status is the process's, 5 when the loop
// went no further after the destructors.

#include "dmx/LightingEngineSupport.h"
#include "platform/Folders.h"
#include "presets/BankLoading.h"
#include "presets/BanksOnDisk.h"
#include "presets/PresetStoreHooks.h"
#include "presets/PresetXml.h"
#include "scripting/MacroInterpreter.h"
#include "support/DmxHandlerSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <poll.h>
#include <unistd.h>

using namespace velta;

namespace
{
// The loop's rounds, counted from the read end of the pipe it writes to.
class Rounds
{
public:
    Rounds()
    {
        if (::pipe (ends) == 0)
            ::setenv ("VELTA_PROBE_ROUNDS_FD", std::to_string (ends[1]).c_str(), 1);
    }

    // Made before the objects of the libraries (this file is linked first), so destroyed
    // after every one of them: the exit's last step, once the loop was seen running.
    ~Rounds()
    {
        if (started && ! waitFor (3, std::chrono::seconds (20)))
        {
            std::fprintf (stderr, "the macro went no further after the exit-time destructors\n");
            ::_exit (5);
        }
    }

    // True once count more rounds were made; drains what waited before.
    bool waitFor (int count, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char bytes[4096];
        for (pollfd readable { ends[0], POLLIN, 0 }; ::poll (&readable, 1, 0) > 0; readable.revents = 0)
            if (::read (ends[0], bytes, sizeof (bytes)) <= 0)
                return false;

        for (int seen = 0; seen < count;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
            pollfd readable { ends[0], POLLIN, 0 };
            if (left.count() <= 0 || ::poll (&readable, 1, static_cast<int> (left.count())) <= 0)
                return false;
            const ssize_t n = ::read (ends[0], bytes, sizeof (bytes));
            if (n <= 0)
                return false;
            seen += static_cast<int> (n);
        }
        started = true;
        return true;
    }

private:
    int ends[2] = { -1, -1 };
    bool started = false;
};

Rounds rounds;

// A preset with channel 1 at item and an oscillator of the given shape on channel 4,
// saved into the bank's folder.
bool savePreset (test::LightingEngine& lighting, const std::string& folder, const std::string& name, int item, int shape)
{
    DmxChannelParam* channel = lighting.universe->getChannelParam (0);
    channel->setValue (channel->indexToValue (item));
    lighting.universe->setOscType (3, shape);
    auto preset = makeCurrentPreset (lighting.root);
    preset->setName (name);
    preset->setBankName ("Loop");
    return savePresetFile (lighting.root, *preset, folder + "/Loop/" + name + ".prt");
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const char* home = std::getenv ("HOME");
    if ((mode != "open" && mode != "closed") || home == nullptr)
    {
        std::fprintf (stderr, "usage: HOME=<home> %s open|closed\n", argv[0]);
        return 2;
    }

    setInstallFolder (std::string (home) + "/install");
    test::keepOutputThreadQuiet();
    registerLightingModules (DspModuleFactory::instance());
    registerPresetStore();

    // Never deleted in "open": the host quits with the plug-in still loaded.
    auto* lighting = new test::LightingEngine ("<MODULE id=\"11001\" x=\"0\" y=\"0\" name=\"Preset Controller\"/>");

    // Exit-time destructors run in the reverse order of their registration: this wait
    // comes after the destruction of everything made once the engine was built (the
    // banks' loading, the macro's own calls).
    std::atexit ([] {
        if (! rounds.waitFor (3, std::chrono::seconds (20)))
        {
            std::fprintf (stderr, "the macro went no further after the objects made while it ran\n");
            ::_exit (5);
        }
    });

    const std::string banks = std::string (home) + "/Documents/TORLEN/VELTA/Presets";
    std::filesystem::create_directories (banks + "/Loop");
    if (! lighting->loaded || ! savePreset (*lighting, banks, "Dark", 10, 1) || ! savePreset (*lighting, banks, "Bright", 250, 3))
        return 3;
    loadBanks (lighting->root, banks);

    startMacroInterpreter();

    if (! rounds.waitFor (3, std::chrono::seconds (20)))
        return 4;

    if (mode == "closed")
        delete lighting;

    std::printf ("exiting\n");
    std::fflush (stdout);
    return 0;
}
