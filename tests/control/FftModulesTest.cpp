/*
 * Checks the FFT code at three levels. First, fft::forwardTransform and fft::magnitudes are
 * compared with a plain direct transform at every power-of-two size. Second, FFTModule is checked
 * for its pins and parameters, for passing its input through unchanged, and for how it counts and
 * restarts frames when the Sample Size changes mid-frame. Third, FFTCollector must answer each
 * latency query with what it receives. Analysed frames are judged by spectrumError, which compares
 * the module's stored magnitudes with a Hann-windowed direct transform. MonoFft wires a mono
 * FFTModule to a recording sink and applies a size choice with setIndex followed by clockTick.
 */
#include "modules/control/FftModules.h"
#include "modules/control/FftTransform.h"
#include "engine/model/ParamKinds.h"

#include "ModuleTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace velta;
using namespace velta::test;

namespace
{
    using Complex = std::complex<double>;

    // The plain O(n^2) transform with exact twiddles: exp(-2 pi i jk / n).
    std::vector<Complex> directDft (const std::vector<Complex>& x)
    {
        // The n roots of unity are built once; the product j * k is reduced mod n to pick the
        // right one. For example, with n = 8, j = 3 and k = 5, 15 % 8 = 7.
        const size_t n = x.size();
        std::vector<Complex> kernel (n);
        for (size_t k = 0; k < n; ++k)
            kernel[k] = std::polar (1.0, -2.0 * pi * static_cast<double> (k) / static_cast<double> (n));

        std::vector<Complex> result (n);
        for (size_t k = 0; k < n; ++k)
        {
            Complex sum = 0.0;
            for (size_t j = 0; j < n; ++j)
                sum += x[j] * kernel[(j * k) % n];
            result[k] = sum;
        }
        return result;
    }

    std::vector<Complex> randomComplex (size_t n, unsigned seed)
    {
        // Seeded, so each size draws the same input on every run.
        std::mt19937 generator (seed);
        std::uniform_real_distribution<double> uniform (-1.0, 1.0);
        std::vector<Complex> x (n);
        for (auto& v : x)
            v = Complex (uniform (generator), uniform (generator));
        return x;
    }

    // The magnitudes the analyser should hold for a frame: Hann-windowed (the window of
    // length n + 2 without its zero ends), transformed directly.
    std::vector<double> expectedSpectrum (const float* frame, size_t n)
    {
        std::vector<Complex> x (n);
        for (size_t i = 0; i < n; ++i)
        {
            // For n = 32 the first weight is 0.5 * (1 - cos(2 pi / 33)). These are points 1 to 32
            // of the 34-point window that fft::hannWindow builds, so neither zero end is used.
            const double w = 0.5 * (1.0 - std::cos (2.0 * pi * static_cast<double> (i + 1) / static_cast<double> (n + 1)));
            x[i] = static_cast<double> (frame[i]) * w;
        }
        std::vector<double> magnitudes;
        for (const auto& v : directDft (x))
            magnitudes.push_back (std::abs (v));
        return magnitudes;
    }

    // The largest difference between the analyser's spectrum and the expected one, as a
    // share of full scale (the frame length).
    double spectrumError (const FFTModule& fft, const float* frame, size_t n)
    {
        // EXPECT, not ASSERT: a length mismatch is recorded, but the helper still returns a value.
        EXPECT_EQ (fft.getSpectrumLength(), static_cast<int> (n));
        const auto expected = expectedSpectrum (frame, n);
        double worst = 0.0;
        for (size_t k = 0; k < n; ++k)
            worst = std::max (worst, std::abs (static_cast<double> (fft.getSpectrum()[k]) - expected[k]));
        // Dividing by n puts the error on the scale of full scale, since a constant 1 gives
        // magnitude n in bin 0.
        return worst / static_cast<double> (n);
    }

    // A tone plus noise, so every bin holds something.
    std::vector<float> testSignal (size_t n, unsigned seed)
    {
        // Noise of amplitude 0.2 plus a 0.7 sine at 1000 Hz (at 44100 Hz), so no bin is empty.
        auto samples = noise (n, 0.2f, seed);
        for (size_t i = 0; i < n; ++i)
            samples[i] += static_cast<float> (0.7 * std::sin (2.0 * pi * 1000.0 * static_cast<double> (i) / 44100.0));
        return samples;
    }

    // The rig owns the module and the sink; fft and sink point into it and stay valid as long as
    // this object.
    struct MonoFft
    {
        MonoFft()
        {
            fft = rig.add<FFTModule> (FFTModule::typeIdMono);
            sink = rig.addSink();
            fft->getFirstOutputPinM()->connect (sink->mono);
        }

        InputPinM& in() { return *fft->getMonoInputs()[0]; }

        // The size index chooses a frame of 32 << index samples. The clock ticks at once, so the
        // next feed already sees the new size.
        void selectSize (int index)
        {
            fft->getSampleSizeParam()->setIndex (index);
            fft->clockTick (0);
        }

        ModuleRig rig;
        FFTModule* fft = nullptr;
        RecordingSink* sink = nullptr;
    };
} // namespace

TEST (FftTransform, MatchesADirectTransformAtEverySize)
{
    // Sizes 2, 4, 8 and so on up to the longest frame the module offers.
    for (int n = 2; n <= FFTModule::longestFrame; n *= 2)
    {
        const auto x = randomComplex (static_cast<size_t> (n), static_cast<unsigned> (n));
        std::vector<double> re, im;
        for (const auto& v : x)
        {
            re.push_back (v.real());
            im.push_back (v.imag());
        }

        fft::forwardTransform (re.data(), im.data(), n);
        std::vector<float> magnitudes (static_cast<size_t> (n));
        fft::magnitudes (re.data(), im.data(), n, magnitudes.data());

        const auto expected = directDft (x);
        double worstBin = 0.0, worstMagnitude = 0.0;
        for (size_t k = 0; k < expected.size(); ++k)
        {
            worstBin = std::max (worstBin, std::abs (Complex (re[k], im[k]) - expected[k]));
            worstMagnitude = std::max (worstMagnitude, std::abs (static_cast<double> (magnitudes[k]) - std::abs (expected[k])));
        }

        // Full scale: n, the magnitude of a constant 1.
        EXPECT_LT (worstMagnitude / n, 1.0e-4) << n;
        // Every complex bin, not just its magnitude, must be within 1e-4 of full scale.
        EXPECT_LT (worstBin / n, 1.0e-4) << n;

        // Stages up to the table's span use exact twiddles; longer ones the recurrence.
        if (n <= fft::largestTableSpan)
        {
            // At these sizes the result must agree to within 1e-12 of full scale.
            EXPECT_LT (worstBin / n, 1.0e-12) << n;
        }
    }
}

TEST (FftTransform, ImpulseAndConstantGiveTheirKnownSpectra)
{
    for (int n : { 2, 64, 1024, 2048, 8192 })
    {
        std::vector<double> re (static_cast<size_t> (n), 0.0), im (static_cast<size_t> (n), 0.0);
        // A unit impulse at sample 0 has every bin equal to 1 + 0i.
        re[0] = 1.0;
        fft::forwardTransform (re.data(), im.data(), n);
        for (int k = 0; k < n; ++k)
        {
            ASSERT_NEAR (re[static_cast<size_t> (k)], 1.0, 1.0e-9) << n << " bin " << k;
            ASSERT_NEAR (im[static_cast<size_t> (k)], 0.0, 1.0e-9) << n << " bin " << k;
        }

        // A constant 1 puts all its energy in bin 0, magnitude n, and leaves the others near zero.
        std::fill (re.begin(), re.end(), 1.0);
        std::fill (im.begin(), im.end(), 0.0);
        fft::forwardTransform (re.data(), im.data(), n);
        EXPECT_NEAR (re[0], n, 1.0e-9) << n;
        for (int k = 1; k < n; ++k)
            ASSERT_LT (std::abs (Complex (re[static_cast<size_t> (k)], im[static_cast<size_t> (k)])), 1.0e-6) << n << " bin " << k;
    }
}

TEST (FftTransform, HannWindowRisesFromZeroToOneAndBack)
{
    std::vector<double> w (34);
    fft::hannWindow (w.data(), 34);
    // The divisor 33 is the length minus one, so both index 0 and index 33 fall on the window's
    // zero ends.
    EXPECT_EQ (w[0], 0.0);
    EXPECT_NEAR (w[33], 0.0, 1.0e-15);
    for (int i = 0; i < 34; ++i)
    {
        EXPECT_DOUBLE_EQ (w[static_cast<size_t> (i)], 0.5 * (1.0 - std::cos (i * 6.2831853 / 33.0))) << i;
        EXPECT_NEAR (w[static_cast<size_t> (i)], w[static_cast<size_t> (33 - i)], 1.0e-7) << i;
    }
}

TEST (FFTModule, PinsParametersAndInitialItems)
{
    ModuleRig rig;
    auto* mono = rig.add<FFTModule> (FFTModule::typeIdMono);
    auto* stereo = rig.add<FFTModule> (FFTModule::typeIdStereo);

    EXPECT_FALSE (mono->isStereo());
    EXPECT_TRUE (stereo->isStereo());
    EXPECT_EQ (mono->getName(), "FFT");
    EXPECT_EQ (mono->getMonoInputs()[0]->getName(), "In");
    EXPECT_EQ (mono->getMonoOutputs()[0]->getName(), "Out");
    EXPECT_EQ (stereo->getStereoInputs()[0]->getName(), "In");
    EXPECT_EQ (stereo->getStereoOutputs()[0]->getName(), "Out");

    for (auto* fft : { mono, stereo })
    {
        ASSERT_EQ (fft->getParams().size(), 3u);
        EXPECT_EQ (fft->getParams()[0], fft->getSampleSizeParam());
        EXPECT_EQ (fft->getSampleSizeParam()->getName(), "Sample Size");
        EXPECT_EQ (fft->getSampleSizeParam()->getItems(),
                   (std::vector<std::string> { "32", "64", "128", "256", "512", "1024", "2048", "4096", "8192" }));
        // Index 8 is the item "8192", which getFrameLength confirms.
        EXPECT_EQ (fft->getSampleSizeParam()->getIndex(), 8);
        EXPECT_EQ (fft->getFrameLength(), 8192);
        EXPECT_EQ (fft->getWindowParam()->getName(), "Window");
        EXPECT_EQ (fft->getWindowParam()->getItems(), (std::vector<std::string> { "None", "Hann" }));
        EXPECT_EQ (fft->getWindowParam()->getIndex(), 0);
        EXPECT_EQ (fft->getChannelModeParam()->getName(), "Channel Mode");
        EXPECT_EQ (fft->getChannelModeParam()->getItems(), (std::vector<std::string> { "Left", "Stereo", "Right" }));
        EXPECT_EQ (fft->getHelpId(), "nohelp");
    }
    // The default channel mode differs: Left for the mono form and Stereo for the stereo one.
    EXPECT_EQ (mono->getChannelModeParam()->getIndex(), 0);
    EXPECT_EQ (stereo->getChannelModeParam()->getIndex(), 1);
}

TEST (FFTModule, BothFormsPassTheirInputUnchangedAndForwardTheProbe)
{
    ModuleRig rig;
    auto* mono = rig.add<FFTModule> (FFTModule::typeIdMono);
    auto* stereo = rig.add<FFTModule> (FFTModule::typeIdStereo);
    auto* monoSink = rig.addSink (7);
    auto* stereoSink = rig.addSink (7);

    // Unconnected: the probe finds nothing.
    EXPECT_EQ (probe (*mono->getMonoInputs()[0], 5), -1);
    EXPECT_EQ (probe (*stereo->getStereoInputs()[0], 5), -1);

    mono->getFirstOutputPinM()->connect (monoSink->mono);
    stereo->getFirstOutputPinS()->connect (stereoSink->stereo);
    // Once connected: the 5 sent in plus the sink's 7.
    EXPECT_EQ (probe (*mono->getMonoInputs()[0], 5), 12);
    EXPECT_EQ (probe (*stereo->getStereoInputs()[0], 5), 12);

    // Only the mono module drops to 32-sample frames. The stereo one keeps 8192, so 3000 samples
    // never fill a frame and it analyses none.
    mono->getSampleSizeParam()->setIndex (0);
    mono->clockTick (0);
    const auto left = testSignal (3000, 1), right = testSignal (3000, 2);
    feed (*mono->getMonoInputs()[0], left, 50);
    feed (*stereo->getStereoInputs()[0], left, right, 50);

    EXPECT_EQ (monoSink->leftSamples(), left);
    EXPECT_EQ (stereoSink->leftSamples(), left);
    EXPECT_EQ (stereoSink->rightSamples(), right);
    EXPECT_GT (mono->getNumFramesAnalysed(), 0);
    EXPECT_EQ (stereo->getNumFramesAnalysed(), 0);
}

TEST (FFTModule, AnalysesEveryFrameSizeInTheEnginesSubBlocks)
{
    for (int index = 0; index < FFTModule::numSizes; ++index)
    {
        auto root = makeRoot();
        auto* in = static_cast<Terminator*> (root->addModule (25));
        auto* out = static_cast<Terminator*> (root->addModule (26));
        auto* fft = addModule<FFTModule> (*root, FFTModule::typeIdMono);
        // The recorder taps the same output as the FFT, so it holds exactly the samples that
        // reached the module.
        auto* heard = addRecorder<MonoRecorder> (*root);
        in->getOutPin()->connect (fft->getMonoInputs()[0]);
        in->getOutPin()->connect (heard->in);
        fft->getFirstOutputPinM()->connect (out->getInPin());
        fft->getSampleSizeParam()->setIndex (index);
        root->connectionsChanged();
        root->setActive (true);

        // With index 3, for example, n = 32 << 3 = 256. The input of 2n + 200 samples fills at
        // least two frames.
        const int n = FFTModule::shortestFrame << index;
        const auto input = testSignal (static_cast<size_t> (2 * n + 200), static_cast<unsigned> (index));
        std::vector<float> output (input.size());
        for (size_t start = 0; start < input.size(); start += 64)
        {
            // 64-sample chunks, with a shorter last chunk when the input length is not a multiple
            // of 64.
            const int count = static_cast<int> (std::min<size_t> (64, input.size() - start));
            ASSERT_TRUE (root->processMono (input.data() + start, output.data() + start, count));
        }

        // Frames run back to back from the first sample that reached the module.
        const int received = static_cast<int> (heard->samples.size());
        // Frames are counted from the first sample received, so, for example, 264 samples at n =
        // 32 give 8 frames, the last starting at 224.
        const int frames = received / n;
        ASSERT_GE (frames, 2) << n;
        EXPECT_EQ (fft->getNumFramesAnalysed(), frames) << n;
        EXPECT_LT (spectrumError (*fft, heard->samples.data() + (frames - 1) * n, static_cast<size_t> (n)), 1.0e-4) << n;
    }
}

TEST (FFTModule, ASizeChosenMidFrameAppliesOrRestartsTheFrameAtTheNextBlock)
{
    struct Case
    {
        // The later fields: newIndex is the size index chosen, fedInAll the total samples, frames
        // the expected count, and lastFrameStart where the last analysed frame begins in the
        // input.
        int fedBefore;       // samples at the initial 8192 before the change
        int newIndex;
        int fedInAll;
        int frames;
        int lastFrameStart;
    };

    // First case: 3008 samples already lie past the new 1024, so the frame restarts at 3008. The
    // 2048 samples that follow give frames starting at 3008 and 4032.
    for (const auto& c : { Case { 3008, 5, 5056, 2, 4032 },    // passed the new 1024: restart at 3008
                           Case { 1024, 5, 2048, 2, 1024 },    // exactly at the new end: that frame counts
                           Case { 512, 6, 2048, 1, 0 },        // before the new 2048: the frame goes on
                           Case { 0, 0, 128, 4, 96 } })        // 32-sample frames from 64-sample blocks
    {
        MonoFft graph;
        const auto input = testSignal (static_cast<size_t> (c.fedInAll), 3);
        feed (graph.in(), std::vector<float> (input.begin(), input.begin() + c.fedBefore));
        EXPECT_EQ (graph.fft->getNumFramesAnalysed(), 0);

        graph.selectSize (c.newIndex);
        feed (graph.in(), std::vector<float> (input.begin() + c.fedBefore, input.end()));

        const int n = FFTModule::shortestFrame << c.newIndex;
        EXPECT_EQ (graph.fft->getNumFramesAnalysed(), c.frames) << c.fedBefore << " " << n;
        EXPECT_LT (spectrumError (*graph.fft, input.data() + c.lastFrameStart, static_cast<size_t> (n)), 1.0e-4)
            << c.fedBefore << " " << n;
        // The write position never passes the frame length, whatever was fed before the change.
        EXPECT_LE (graph.fft->getWritePosition(), n);
    }
}

TEST (FFTModule, LongBlocksNeverWritePastTheFrame)
{
    MonoFft graph;
    graph.selectSize (0);
    const auto input = testSignal (1000, 4);
    // The whole 1000 samples arrive in a single call, not in block-sized pieces.
    graph.in().receive (input.data(), 1000);

    // 31 frames of 32 samples; 8 samples wait for the next.
    EXPECT_EQ (graph.fft->getNumFramesAnalysed(), 31);
    EXPECT_EQ (graph.fft->getWritePosition(), 8);
    EXPECT_EQ (graph.sink->leftSamples(), input);
}

TEST (FFTCollector, AnswersEveryCallWithTheLatencyItReceives)
{
    ModuleRig rig;
    auto* collector = rig.add<FFTCollector> (FFTCollector::typeId);
    EXPECT_EQ (collector->getName(), "FFT Collector");
    ASSERT_EQ (collector->getStereoInputs().size(), 1u);
    ASSERT_EQ (collector->getMonoInputs().size(), 1u);
    EXPECT_EQ (collector->getStereoInputs()[0]->getName(), "In");
    EXPECT_EQ (collector->getMonoInputs()[0]->getName(), "In");
    EXPECT_TRUE (collector->getMonoOutputs().empty() && collector->getStereoOutputs().empty());
    EXPECT_EQ (collector->getWindowingParam()->getName(), "Windowing");
    EXPECT_EQ (collector->getWindowingParam()->getItems(), (std::vector<std::string> { "Off", "ON" }));
    // Windowing starts at index 1, "ON".
    EXPECT_EQ (collector->getWindowingParam()->getIndex(), 1);

    // The collector adds no latency: each probe comes back as the value sent in.
    EXPECT_EQ (probe (*collector->getStereoInputs()[0], 17), 17);
    EXPECT_EQ (probe (*collector->getMonoInputs()[0], 23), 23);
    const float block[64] = {};
    // The handlers return the latency passed to them, 9, whether the last flag is false or true.
    EXPECT_EQ (collector->getMonoInputs()[0]->getHandler() (block, 64, 9, false), 9);
    EXPECT_EQ (collector->getStereoInputs()[0]->getHandler() (block, block, 64, 9, true), 9);
}
