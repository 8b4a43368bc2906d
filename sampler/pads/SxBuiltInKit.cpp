// The built-in kit: four sets of twelve pads filled from the installation folder's
// "Samples" in one of two tunings. Message thread.

#include "sampler/pads/SxSampler.h"

#include "engine/model/ADspParam.h"
#include "platform/Folders.h"
#include "sampler/pads/SxKitTable.h"
#include "sampler/pads/SxNotices.h"

#include <sys/stat.h>

namespace velta
{

namespace
{
    bool isFolder (const std::string& path)
    {
        struct stat info {};
        return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }
} // namespace

void SxSampler::loadBuiltInKit (int tuning)
{
    const bool equal = tuning == SxKit::tuningEqual;
    if (equal ? loadedEqual : loadedJust)
        return;
    loadedEqual = equal;
    loadedJust = ! equal;

    const std::string install = getInstallFolder();
    const std::string melodyFolder = install + "/" + SxKit::melodyFolder (tuning);
    const std::string droneFolder = install + "/" + SxKit::droneFolder();

    // A kit that is not installed at all is one notice, not one per pad.
    const bool haveMelodies = ! install.empty() && isFolder (melodyFolder);
    const bool haveDrones = ! install.empty() && isFolder (droneFolder);
    if (! haveMelodies || ! haveDrones)
        SxNotices::show (SxNotices::sampleNotFound, haveMelodies ? droneFolder : melodyFolder);

    const Batch batch (*this);
    requestVoiceReset();
    resetKit();

    // Each pad's note is its index while it loads.
    for (int k = 0; k < numPads; ++k)
        pads[static_cast<size_t> (k)]->setNote (k);

    for (int set = 0; set < SxKit::numSets; ++set)
    {
        for (int position = 0; position < SxKit::numPositions; ++position)
        {
            const bool drone = position == SxKit::dronePosition;
            if (drone ? haveDrones : haveMelodies)
                getPad (SxKit::padOf (set, position))
                    ->addSampleFile ((drone ? droneFolder : melodyFolder) + SxKit::fileOf (tuning, set, position));
        }

        // The drone's output is set after the other eleven.
        for (int i = 1; i <= SxKit::numPositions; ++i)
        {
            const int position = i % SxKit::numPositions;
            auto* pad = getPad (SxKit::padOf (set, position));
            pad->setAttack (soloAttackParam->getValue());
            pad->setRelease (soloDecayParam->getValue());
            if (set < 2)
                pad->storeOutput (SxKit::outputOf (set, position));
            else
                pad->setOutput (SxKit::outputOf (set, position));
        }
    }

    for (auto* pad : pads)
        pad->setNote (0);

    for (int set = 0; set < SxKit::numSets; ++set)
        for (int position = 0; position < SxKit::numPositions; ++position)
        {
            auto* pad = getPad (SxKit::padOf (set, position));
            pad->setNote (SxKit::positions[position].note);
            pad->setTrigger (1);
        }
}

} // namespace velta
