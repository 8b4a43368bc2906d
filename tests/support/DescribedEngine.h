#pragma once

// An engine root built the way the plug-in builds its own: from a version 13 algorithm
// description, through the module factory, run through the compound's block entry.
// Module 0 is "Audio In" and module 1 "Audio Out" (stereo terminators, or the mono ones);
// the test's modules follow from index 2, wired by its links. The module families the
// test needs must be registered with the factory first.

#include "engine/graph/CompoundModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velta::test
{

struct ParamSetting
{
    std::string name;
    float value, min, max;
};

// One MODULE element. The reader sets each listed parameter's range and value in order
// and turns its smoothing off, so the value holds from the first block.
inline std::string moduleXml (int typeId, const std::string& name, const std::vector<ParamSetting>& params = {})
{
    std::ostringstream xml;
    xml.imbue (std::locale::classic());
    xml.precision (9);
    xml << "<MODULE id=\"" << typeId << "\" name=\"" << name << "\">";
    for (const auto& p : params)
        xml << "<PARAM val=\"" << p.value << "\" min=\"" << p.min << "\" max=\"" << p.max
            << "\" smooth=\"0\" sfactor=\"1\" name=\"" << p.name << "\" cc=\"-1\" ch=\"0\" nrpn=\"-1\"/>";
    xml << "</MODULE>";
    return xml.str();
}

inline std::string link (bool stereo, int source, const std::string& sourcePin, int destination, const std::string& destinationPin)
{
    return std::string (stereo ? "<STEREOX" : "<MONOX") + " src=\"" + std::to_string (source) + "\" srcname=\"" + sourcePin
         + "\" dest=\"" + std::to_string (destination) + "\" destname=\"" + destinationPin + "\"/>";
}

// Audio In -> each module's "In" -> its "Out" -> the next -> Audio Out.
inline std::string chain (bool stereo, const std::vector<std::string>& modules)
{
    std::string body;
    for (const auto& m : modules)
        body += m;

    const std::string inPin = stereo ? "St Out" : "Mono Out";
    const std::string outPin = stereo ? "St In" : "Mono In";
    int previous = 0;
    std::string previousPin = inPin;
    for (size_t i = 0; i < modules.size(); ++i)
    {
        body += link (stereo, previous, previousPin, (int) i + 2, "In");
        previous = (int) i + 2;
        previousPin = "Out";
    }
    return body + link (stereo, previous, previousPin, 1, outPin);
}

class DescribedEngine
{
public:
    static constexpr int engineDelay = CompoundModule::subBlockSize;

    // stereo: the stereo terminators (ids 0 and 1) and the stereo block entry; else the
    // mono ones (25 and 26). body: the modules and links after the two terminators.
    DescribedEngine (bool isStereo, const std::string& body, int sampleRate = 44100)
        : root (std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", sampleRate, nullptr, nullptr, true)),
          stereo (isStereo)
    {
        const std::string text = "V|13\n<PLX4><ALGO name=\"VELTA\">"
                               + (stereo ? moduleXml (0, "Audio In") + moduleXml (1, "Audio Out")
                                         : moduleXml (25, "Audio In") + moduleXml (26, "Audio Out"))
                               + body + "</ALGO></PLX4>";
        loaded = root->loadAlgorithmText (text, "<PLX4PREFS/>", error);
        EXPECT_TRUE (loaded) << error;
        root->setActive (true);
    }

    // A module of the description by its index, as its class.
    template <typename Module>
    Module* module (size_t index) const
    {
        auto* m = dynamic_cast<Module*> (root->getModules().at (index));
        EXPECT_NE (m, nullptr) << "module " << index;
        return m;
    }

    // Feeds the next samples (right ignored by a mono engine) in host blocks of blockSize.
    void feed (const std::vector<float>& left, const std::vector<float>& right = {}, int blockSize = 64)
    {
        const size_t total = left.size();
        std::vector<float> outL (total), outR (total);
        const std::vector<float> inR = right.empty() ? std::vector<float> (total) : right;

        for (size_t start = 0; start < total; start += (size_t) blockSize)
        {
            const int n = (int) std::min<size_t> ((size_t) blockSize, total - start);
            const bool ok = stereo ? root->processStereo (left.data() + start, inR.data() + start, outL.data() + start, outR.data() + start, n)
                                   : root->processMono (left.data() + start, outL.data() + start, n);
            EXPECT_TRUE (ok);
        }
        heardLeft.insert (heardLeft.end(), outL.begin(), outL.end());
        heardRight.insert (heardRight.end(), outR.begin(), outR.end());
    }

    // Feeds n samples of silence.
    void feedSilence (size_t n) { feed (std::vector<float> (n), std::vector<float> (n)); }

    // What the host heard for the t-th sample fed (the engine delays everything by one
    // sub-block); all of it once a further sub-block has been fed.
    float left (size_t t) const { return heardLeft.at (t + engineDelay); }
    float right (size_t t) const { return heardRight.at (t + engineDelay); }
    std::vector<float> leftFrom (size_t t, size_t n) const { return slice (heardLeft, t, n); }
    std::vector<float> rightFrom (size_t t, size_t n) const { return slice (heardRight, t, n); }
    size_t numFed() const { return heardLeft.size(); }

    std::unique_ptr<CompoundModule> root;
    bool loaded = false;
    std::string error;

private:
    static std::vector<float> slice (const std::vector<float>& heard, size_t t, size_t n)
    {
        return { heard.begin() + (long) (t + engineDelay), heard.begin() + (long) (t + engineDelay + n) };
    }

    bool stereo = true;
    std::vector<float> heardLeft, heardRight;
};

//==============================================================================
// Test signals and what a listener measures of them.

inline std::vector<float> sineWave (size_t n, double hz, double rate, float level = 1.0f)
{
    std::vector<float> samples (n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = (float) (level * std::sin (2.0 * 3.14159265358979323846 * hz * (double) i / rate));
    return samples;
}

// The amplitude of the hz component of samples from `from` on (a sine started at sample
// 0 of the same rate), projected over the whole cycles that fit.
inline double amplitudeAt (const std::vector<float>& samples, double hz, double rate, size_t from)
{
    const double omega = 2.0 * 3.14159265358979323846 * hz / rate;
    const double period = rate / hz;
    const auto length = (size_t) (std::floor ((double) (samples.size() - from) / period) * period);
    double inPhase = 0.0, quadrature = 0.0;
    for (size_t i = from; i < from + length; ++i)
    {
        inPhase += samples[i] * std::sin (omega * (double) i);
        quadrature += samples[i] * std::cos (omega * (double) i);
    }
    return 2.0 * std::hypot (inPhase, quadrature) / (double) length;
}

} // namespace velta::test
