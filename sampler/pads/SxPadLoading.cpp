// A pad's samples: adding a sample file as a layer, refiling the layers in the sample
// library (the rebuild), the pad's name and its direction. Message thread.

#include "sampler/pads/SxPadParam.h"

#include "engine/files/TextNumbers.h"
#include "sampler/audiofile/AudioFileHandle.h"
#include "sampler/pads/SxNotices.h"
#include "sampler/pads/SxSampler.h"
#include "sampler/samples/LayeredSample.h"
#include "sampler/samples/SampleLibrary.h"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace velta
{

namespace
{
    constexpr double loopStartAfterSeconds = 5.0;  // a long sample loops from its fifth second ...
    constexpr double longRangeSeconds = 10.0;      // ... when it plays for more than ten

    // An empty path, a path nothing answers to and a folder are all missing.
    bool isMissing (const std::string& path)
    {
        struct stat info {};
        return path.empty() || ::stat (path.c_str(), &info) != 0 || S_ISDIR (info.st_mode);
    }

    // Rounded up, so that a size just past a bound does not read as the bound.
    std::string megabytesText (int64_t bytes)
    {
        return formatText ("%.1f MB", std::ceil (static_cast<double> (bytes) * 10.0 / (1 << 20)) / 10.0);
    }

    // A file the sampler could not hold, alone or beside the kit, is refused from the
    // size its header gives, before any of it is decoded.
    bool admits (const SampleLibrary& library, const std::string& path, int64_t bytes)
    {
        constexpr int64_t referenceRate = 44100;
        if (bytes > SampleData::maxSampleBytes)
        {
            const int64_t seconds = SampleData::maxSampleBytes / SampleData::bytesPerFrame / referenceRate;
            SxNotices::show (SxNotices::sampleTooLarge,
                             path + "\nThat file would take " + megabytesText (bytes)
                                 + " in memory. You can only load samples of up to "
                                 + formatInt (SampleData::maxSampleBytes >> 20) + " MB (about " + formatInt (seconds)
                                 + " seconds at 44.1kHz).");
            return false;
        }

        if (bytes > library.bytesLeft())
        {
            SxNotices::show (SxNotices::kitTooLarge,
                             path + "\nThat file would take " + megabytesText (bytes)
                                 + " in memory and the kit already takes " + megabytesText (library.memoryBytes())
                                 + ". A kit can only take up to " + formatInt (SampleLibrary::maxBytes >> 20) + " MB.");
            return false;
        }
        return true;
    }

    // The loop every loaded sample gets: from the play start (or, for more than ten
    // seconds of play, from the fifth second) to one second before the play end,
    // crossfaded over one second. A loop with nothing before its crossfade is no loop.
    void setUpLoop (Sample& sample)
    {
        auto& data = *sample.data;
        const float rate = static_cast<float> (data.sampleRate);
        const int start = sample.getStart();
        const int end = sample.getEnd();

        data.loopStart = static_cast<double> (end - start) / rate > longRangeSeconds ? static_cast<int> (loopStartAfterSeconds * rate)
                                                                                   : start;
        data.loopEnd = static_cast<int> (static_cast<float> (end) - rate);
        sample.crossfadeLength = static_cast<int> (rate);
        sample.crossfadeStep = 1.0f / static_cast<float> (std::max (1, sample.crossfadeLength));
        data.looped = true;
        data.looped = data.hasLoop (sample.crossfadeLength);
    }
} // namespace

void SxPadParam::addSampleFile (const std::string& path)
{
    if (isMissing (path))
    {
        SxNotices::show (SxNotices::sampleNotFound, path);
        return;
    }

    // A file that does not read, or that the sampler cannot play, adds nothing; the
    // reader keeps its reason.
    AudioFileHandle handle;
    if (sampler == nullptr || ! handle.load (path) || ! handle.checkFormat())
        return;

    const int64_t frames = handle.getInformation().frames;
    if (admits (sampler->getLibrary(), path, SampleData::bytesOf (frames)))
        addLayer (path, 0, static_cast<int> (frames) - 1);
}

void SxPadParam::addLayer (const std::string& path, int firstFrame, int lastFrame)
{
    if (sampler == nullptr)
        return;

    {
        const SxSampler::Batch batch (*sampler);
        sampler->requestVoiceReset();

        layers.emplace_back (sampler, path, 0, 127, firstFrame, lastFrame);
        for (auto& layer : layers)
        {
            layer.velocityLow = 0;
            layer.velocityHigh = 127;
        }

        rebuild();
    }
    notify (SxSampler::codeLayerAdded);
}

void SxPadParam::rebuild()
{
    missingSamples.clear();
    if (sampler == nullptr)
        return;

    // One key throughout: the pad index names the pad's voices and its library entry.
    const int key = getPadIndex();
    const SxSampler::Batch batch (*sampler);

    sampler->requestStop (key);
    sampler->removeFromLibrary (key);

    for (size_t j = 0; j < layers.size(); ++j)
    {
        const auto& layer = layers[j];
        if (! sampler->addSampleToLibrary (layer.fileName, key, 1.0f, 0.5f, layer.velocityLow, layer.velocityHigh,
                                           layer.firstFrame, layer.lastFrame))
        {
            SxPadSample missing (sampler, key, static_cast<int> (j), layer.velocityLow, layer.velocityHigh, layer.fileName);
            missing.playStart = 0;
            missing.playEnd = 0;
            missing.missing = 1;
            missingSamples.push_back (missing);
        }
    }

    updateName();

    auto* set = sampler->getLibrary().findEntry (0);
    auto* layered = set != nullptr ? set->lookup (key) : nullptr;
    if (layered == nullptr)
        return;

    // Samples and layer records pair up by position.
    for (int k = 0; k < layered->getNumLayers(); ++k)
    {
        auto& sample = *layered->getLayer (k);
        if (reverse && sample.data != nullptr && sample.data->loaded)
            sample.data->reverse();

        if (const auto* layer = getLayer (k))
        {
            if (layer->playStart != -1)
                sample.setStart (layer->playStart);
            if (layer->playEnd != -1)
                sample.setEnd (layer->playEnd);
        }

        if (sample.data != nullptr)
            setUpLoop (sample);
    }
}

void SxPadParam::updateName()
{
    if (name.empty() && ! layers.empty())
    {
        const auto& file = layers.front().fileName;
        const auto slash = file.find_last_of ("/\\");
        setName (slash == std::string::npos ? file : file.substr (slash + 1));
    }
    else if (layers.empty())
    {
        setName ("");
    }

    for (const char* suffix : { ".wav", ".WAV", ".aif", ".AIF" })
        if (name.find (suffix) != std::string::npos)
        {
            setName (name.substr (0, name.size() - 4));
            break;
        }
}

void SxPadParam::setName (const std::string& text)
{
    name = text;
    notify (SxSampler::codeName);
    notify (SxSampler::codeNameShown);
}

bool SxPadParam::setReverse (bool flag)
{
    if (flag == reverse)
        return false;

    reverse = flag;
    for (auto& layer : layers)
    {
        const int first = layer.firstFrame;
        const int last = layer.lastFrame;
        const int oldStart = layer.playStart;
        const int oldEnd = layer.playEnd;
        layer.playStart = last - first - (oldEnd != -1 ? oldEnd : last) + 1;
        layer.playEnd = last - first - (oldStart != -1 ? oldStart : first) + 1;
    }

    rebuild();
    notify (SxSampler::codeDirection);
    return true;
}

void SxPadParam::clear()
{
    muted = false;
    soloed = false;
    layers.clear();
    scratchA->zero();
    rebuild();
    notify (SxSampler::codeRedisplay);
    notify (SxSampler::codePadCleared);
}

} // namespace velta
