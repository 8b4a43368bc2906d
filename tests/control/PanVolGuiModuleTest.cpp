// The pan/volume panel module: its hidden parameters, what its outputs carry, and that
// only the panel's channel setter reaches them.

#include "modules/control/PanVolGuiModule.h"

#include "ControlTestSupport.h"

#include "engine/model/ADspParam.h"

#include <gtest/gtest.h>

using namespace velta;
using namespace velta::test;

namespace
{
    // Builds a root holding the panel and gives each mono output its own MonoRecorder, so
    // recorders[i] always follows output i.
    struct Panel
    {
        Panel() : root (makeRoot())
        {
            panel = addModule<PanVolGuiModule> (*root, PanVolGuiModule::typeId);
            // Recorders are appended in the same order as getMonoOutputs(), and sent() relies on
            // that order to report outputs by index.
            for (auto* output : panel->getMonoOutputs())
            {
                recorders.push_back (addRecorder<MonoRecorder> (*root));
                output->connect (recorders.back()->in);
            }
        }

        // What each output carried in the last sub-block, in output order.
        std::vector<float> sent (int numSamples = 64)
        {
            // Each recorder is emptied first, so it holds only this sub-block; the size check then
            // confirms that every output sent exactly numSamples samples.
            for (auto* r : recorders)
                r->samples.clear();
            panel->process (numSamples);
            std::vector<float> last;
            for (auto* r : recorders)
            {
                EXPECT_EQ (r->samples.size(), static_cast<size_t> (numSamples));
                // -1 marks an output that sent nothing. With numSamples 0 every recorder stays
                // empty, the size check expects 0, and sent() returns eight -1 values.
                last.push_back (r->samples.empty() ? -1.0f : r->samples.back());
            }
            return last;
        }

        std::unique_ptr<CompoundModule> root;
        PanVolGuiModule* panel = nullptr;
        std::vector<MonoRecorder*> recorders;
    };
} // namespace

TEST (PanVolGuiModule, HasFourChannelsOfHiddenPanAndVolume)
{
    Panel p;
    auto* panel = p.panel;
    EXPECT_EQ (panel->getName(), "Pan/Vol Panel");
    EXPECT_EQ (panel->getClassName(), "PanVolGuiModule");
    EXPECT_TRUE (panel->needsProcess());
    EXPECT_TRUE (p.root->getEngineParamClock()->isFastObserver (panel));

    // Pan and volume alternate per channel: entry i belongs to channel i / 2, with pan at even i
    // and volume at odd i. Pans start at 0.5 and volumes at 0.75.
    const std::vector<std::string> names { "Pan 1", "Vol 1", "Pan 2", "Vol 2", "Pan 3", "Vol 3", "Pan 4", "Vol 4" };
    ASSERT_EQ (panel->getParams().size(), names.size());
    ASSERT_EQ (panel->getMonoOutputs().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        auto* param = panel->getParams()[i];
        EXPECT_EQ (param->getName(), names[i]);
        EXPECT_EQ (panel->getMonoOutputs()[i]->getName(), names[i]);
        EXPECT_EQ (param->getKind(), 1);
        EXPECT_EQ (param->getMin(), 0.0f);
        EXPECT_EQ (param->getMax(), 1.0f);
        EXPECT_EQ (param->getStoredValue(), i % 2 == 0 ? 0.5f : 0.75f);
        EXPECT_FALSE (param->isSmoothable());
    }
    // Channels are 0 to 3, so index 4 or -1 yields nullptr instead of a parameter.
    EXPECT_EQ (panel->getVolParam (4), nullptr);
    EXPECT_EQ (panel->getPanParam (-1), nullptr);

    // The outputs start at 0.5, whatever the parameters hold.
    EXPECT_EQ (p.sent(), std::vector<float> (8, 0.5f));
}

TEST (PanVolGuiModule, AChannelsVolumeGoesOutInDecibelsAndItsParameterKeepsItLinear)
{
    Panel p;
    auto* panel = p.panel;
    // The arguments are channel, volume, then pan. A volume of 0.5 goes out as 20·log10(0.5) ≈
    // -6.0206 dB, and 2.0 goes out as +6.0206 dB. Channel 4 does not exist and must leave every
    // output unchanged.
    panel->setChannel (0, 0.5f, 0.25f);
    panel->setChannel (2, 0.0f, 1.0f);
    panel->setChannel (3, 2.0f, 1.5f);
    panel->setChannel (4, 1.0f, 1.0f);

    const auto out = p.sent (17);
    EXPECT_FLOAT_EQ (out[0], 0.25f);         // Pan 1
    EXPECT_NEAR (out[1], -6.0206f, 1e-4f);   // Vol 1
    EXPECT_FLOAT_EQ (out[4], 1.0f);          // Pan 3
    EXPECT_FLOAT_EQ (out[5], -480.0f);       // Vol 3: silence
    EXPECT_FLOAT_EQ (out[6], 1.5f);          // Pan 4 as given
    EXPECT_NEAR (out[7], 6.0206f, 1e-4f);    // Vol 4
    // Channel index 1 (outputs 2 and 3) was never set and still sends the starting 0.5.
    EXPECT_FLOAT_EQ (out[2], 0.5f);          // channel 2 untouched
    EXPECT_FLOAT_EQ (out[3], 0.5f);

    // The stored parameters are held to their 0..1 range: volume 2.0 and pan 1.5 are both stored
    // as 1.0, while the outputs carry the values exactly as given.
    EXPECT_FLOAT_EQ (panel->getVolParam (0)->getStoredValue(), 0.5f);
    EXPECT_FLOAT_EQ (panel->getPanParam (0)->getStoredValue(), 0.25f);
    EXPECT_FLOAT_EQ (panel->getVolParam (3)->getStoredValue(), 1.0f);
    EXPECT_FLOAT_EQ (panel->getPanParam (3)->getStoredValue(), 1.0f);
    // The output getters report what the outputs sent, not what the parameters store.
    EXPECT_FLOAT_EQ (panel->getVolumeOutput (0), out[1]);
    EXPECT_FLOAT_EQ (panel->getPanOutput (3), 1.5f);
}

TEST (PanVolGuiModule, ValuesSetOnTheParametersReachNoOutput)
{
    Panel p;
    // Writing the parameters directly bypasses setChannel, so every output stays at 0.5.
    p.panel->getPanParam (1)->setValue (1.0f);
    p.panel->getVolParam (1)->setValue (0.1f);
    EXPECT_EQ (p.sent(), std::vector<float> (8, 0.5f));
    // A sub-block of no samples sends nothing (it would read as the latency probe).
    EXPECT_EQ (p.sent (0), std::vector<float> (8, -1.0f));
}
