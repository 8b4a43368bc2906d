// The multitracker's strips in an engine built from an algorithm description: a labels
// module, a mono solo bus whose outputs "VuOut1" .. "VuOut12" are the channels' meter
// outputs, mixers whose gains are named as the channels' levels and pans, and six level
// meters named "VU-1" .. "VU-6".

#include "MultitrackTestSupport.h"
#include "engine/model/ParamKinds.h"
#include "modules/control/LevelParams.h"
#include "modules/control/VuMeters.h"
#include "sampler/multitrack/MultitrackParams.h"
#include "sampler/multitrack/Solo.h"
#include "sampler/multitrack/TkLabels.h"
#include "sampler/multitrack/TkMultitracker.h"

#include <gtest/gtest.h>

namespace velta
{
namespace
{
    using namespace velta::test;

    constexpr int mixer8WithGains = 75;   // "Mixer 8x", mono, "Vol 1" .. "Vol 8"
    // Two named gains, renamed below to "Eq-2" and "Eq-3".
    constexpr int mixer2WithGains = 71;
    // The bus declares this many meter outputs, so channels 13 to 16 have no meter source.
    constexpr int numMeterOutputs = 12;

    // Module positions in the description.
    enum : size_t { deskAt = 2, labelsAt, busAt, levelsA, levelsB, pansAt, eqsAt, firstMeterAt };

    // L-n: -n dB within -60 + n .. 0; P-n: -2n dB within -96 .. -n.
    std::string channelParams (const char* format, int from, int to, bool pans)
    {
        // A setting is name, value, minimum and maximum. For example, L-3 becomes -3 within -57 to
        // 0, and P-3 becomes -6 within -96 to -3.
        std::vector<ParamSetting> settings;
        for (int n = from; n <= to; ++n)
            settings.push_back (pans ? ParamSetting { formatText (format, n), -2.0f * (float) n, -96.0f, (float) -n }
                                     : ParamSetting { formatText (format, n), (float) -n, -60.0f + (float) n, 0.0f });
        return moduleXml (mixer8WithGains, "Channels", settings);
    }

    std::string deskBody (bool scrollBySignal)
    {
        registerMultitrackFamilies();
        registerControlModules (DspModuleFactory::instance());

        // The bus is written out by hand because it must carry one hidden <OM> entry per meter
        // output; moduleXml has no form for these.
        std::string bus = "<MODULE id=\"" + std::to_string (Solo::typeIdMono) + "\" name=\"Bus\">";
        for (int k = 1; k <= numMeterOutputs; ++k)
            bus += "<OM name=\"VuOut" + std::to_string (k) + "\" visible=\"0\"/>";
        bus += "</MODULE>";

        // The order of this text sets the module positions in the enum: Desk 2, Labels 3, Bus 4,
        // L-1 to L-8 at 5, L-9 to L-16 at 6, pans 7, eqs 8, and meters from 9 on.
        std::string text = moduleXml (TkMultitracker::typeId, "Desk") + moduleXml (TkLabels::typeId, "Labels") + bus
                         + channelParams ("L-%d", 1, 8, false) + channelParams ("L-%d", 9, 16, false) + channelParams ("P-%d", 1, 8, true)
                         + moduleXml (mixer2WithGains, "Eqs", { { "Eq-2", -6.0f, -96.0f, 0.0f }, { "Eq-3", -3.0f, -96.0f, 0.0f } });
        // One meter per strip; each holds a single parameter "VU-s" that starts at its floor of
        // -60.
        for (int s = 1; s <= TkMultitracker::numStrips; ++s)
            text += moduleXml (VuMeter::typeId, "Meter", { { "VU-" + std::to_string (s), -60.0f, -60.0f, 0.0f } });

        // Every solo channel is fed from the host's input, so each meter output carries signal
        // once bound.
        for (int k = 1; k <= Solo::numChannels; ++k)
            text += link (false, 0, "Mono Out", (int) busAt, "In " + std::to_string (k));
        // With scrollBySignal, the host's input also drives ScrollRight, which makes the parameter
        // modulated.
        if (scrollBySignal)
            text += link (false, 0, "Mono Out", (int) deskAt, "ScrollRight");
        return text + link (false, 0, "Mono Out", 1, "Mono In");
    }

    struct Desk : DescribedEngine
    {
        explicit Desk (bool scrollBySignal = false)
            : DescribedEngine (false, deskBody (scrollBySignal))
        {
            desk = module<TkMultitracker> (deskAt);
            bus = module<Solo> (busAt);
        }

        // Looks the name up in the whole compound, which is where the desk finds its targets.
        ADspParam* channelParam (const std::string& name) const { return root->findParam (name); }
        // k counts from 1, so channel k's meter output is the bus's mono output k - 1.
        OutputPinM* meterOutput (int k) const { return bus->getMonoOutputs()[(size_t) k - 1]; }
        // s counts from 0, so meter (0) is the module at firstMeterAt, named "VU-1".
        ADspParam* meter (int s) const { return root->getModules()[firstMeterAt + (size_t) s]->getParams().front(); }

        // A press is a rise to 1 followed by a release to 0.
        void pressScrollRight()
        {
            desk->getScrollRight()->setValue (1.0f);
            desk->getScrollRight()->setValue (0.0f);
        }

        TkMultitracker* desk = nullptr;
        Solo* bus = nullptr;
    };

    // strip counts from 0 and channel from 1. The strip must copy its target's range and value,
    // take the solo switch channel - 1 and the labels "n" and "Ch n", and meter the channel's
    // output only when one exists.
    void expectStripShows (Desk& d, int strip, int channel)
    {
        SCOPED_TRACE ("strip " + std::to_string (strip + 1) + " channel " + std::to_string (channel));
        auto* level = d.channelParam ("L-" + std::to_string (channel));
        ASSERT_NE (level, nullptr);
        EXPECT_EQ (d.desk->getTarget (TkMultitracker::level, strip), level);
        auto* strip1 = d.desk->getStripParam (TkMultitracker::level, strip);
        EXPECT_EQ (strip1->getMin(), level->getMin());
        EXPECT_EQ (strip1->getMax(), level->getMax());
        EXPECT_EQ (strip1->getBaseValue(), level->getBaseValue());
        EXPECT_EQ (d.desk->getTarget (TkMultitracker::solo, strip), d.bus->getSoloParam (channel - 1));
        EXPECT_EQ (d.desk->getLabel (TkMultitracker::top, strip)->getText(), std::to_string (channel));
        EXPECT_EQ (d.desk->getLabel (TkMultitracker::bottom, strip)->getText(), "Ch " + std::to_string (channel));

        auto* meter = d.meter (strip);
        EXPECT_EQ (meter->getSource(), channel <= numMeterOutputs ? d.meterOutput (channel) : nullptr);
    }

    TEST (TkMultitracker, LoadingBindsTheFirstSixChannels)
    {
        Desk d;
        ASSERT_NE (d.desk, nullptr);
        EXPECT_TRUE (d.desk->isBound());
        EXPECT_EQ (d.desk->getFirstChannel(), 0);
        // The total comes to 128 parameters.
        EXPECT_EQ (d.desk->getParams().size(), 2u + 19u * 6u + 12u);
        for (int s = 0; s < TkMultitracker::numStrips; ++s)
            expectStripShows (d, s, s + 1);
        EXPECT_EQ (d.desk->getTarget (TkMultitracker::pan, 2), d.channelParam ("P-3"));
        // The third pan strip copies P-3's value of -6.
        EXPECT_EQ (d.desk->getStripParam (TkMultitracker::pan, 2)->getBaseValue(), -6.0f);
        // The description has no parameter with the trim's name, so that slot stays unbound.
        EXPECT_EQ (d.desk->getTarget (TkMultitracker::trim, 0), nullptr) << "no parameter of that name";
    }

    TEST (TkMultitracker, ScrollMovesTheWindowAndTheStripsFollowAtIdle)
    {
        Desk d;
        // The window moves at once, but the strips keep their old targets until idle rebinds them.
        d.pressScrollRight();
        EXPECT_EQ (d.desk->getFirstChannel(), 1);
        EXPECT_TRUE (d.desk->isRebindPending());
        EXPECT_EQ (d.desk->getTarget (TkMultitracker::level, 0), d.channelParam ("L-1")) << "not before idle";

        d.root->idle();
        EXPECT_FALSE (d.desk->isRebindPending());
        for (int s = 0; s < TkMultitracker::numStrips; ++s)
            expectStripShows (d, s, s + 2);

        // The first window's meter connection is gone.
        const auto& fed = d.meterOutput (1)->getParams();
        EXPECT_EQ (std::find (fed.begin(), fed.end(), d.meter (0)), fed.end());
        EXPECT_EQ (d.meterOutput (2)->getParams().size(), 1u);
    }

    TEST (TkMultitracker, WindowStopsAtBothEnds)
    {
        Desk d;
        // Eleven presses try to move one past the last window. Strip 0 ends on channel 11, so the
        // first channel stops at index 10, which leaves six strips over channels 11 to 16.
        for (int i = 0; i < 11; ++i)
            d.pressScrollRight();
        d.root->idle();
        EXPECT_EQ (d.desk->getFirstChannel(), TkMultitracker::lastFirstChannel);
        for (int s = 0; s < TkMultitracker::numStrips; ++s)
            expectStripShows (d, s, s + 11);   // channels 13 .. 16 have no meter output

        // Twelve presses from index 10 reach 0 and stop there.
        for (int i = 0; i < 12; ++i)
        {
            d.desk->getScrollLeft()->setValue (1.0f);
            d.desk->getScrollLeft()->setValue (0.0f);
        }
        d.root->idle();
        EXPECT_EQ (d.desk->getFirstChannel(), 0);

        // A press at the first window does not move it, but it still asks for a rebind.
        d.desk->getScrollLeft()->setValue (1.0f);
        EXPECT_EQ (d.desk->getFirstChannel(), 0);
        EXPECT_TRUE (d.desk->isRebindPending()) << "at the first window it still rebinds";
        d.root->idle();
        expectStripShows (d, 0, 1);
    }

    TEST (TkMultitracker, StripChangesReachTheirTargetsOnlyOnceBound)
    {
        registerMultitrackFamilies();
        // A bare compound with no description, so nothing is bound until rebind is called.
        auto root = std::make_unique<CompoundModule> (CompoundModule::typeIdCompound, "VELTA", 44100, nullptr, nullptr, true);
        auto* desk = static_cast<TkMultitracker*> (root->addModule (TkMultitracker::typeId));
        auto* mixer = root->addModule (mixer8WithGains);
        auto* p3 = mixer->getParams()[2];
        p3->setName ("P-3");
        p3->setValue (-12.0f);

        // Before binding, a strip change does not reach P-3, which keeps its -12.
        auto* pan3 = desk->getStripParam (TkMultitracker::pan, 2);
        pan3->setValue (-20.0f);
        EXPECT_EQ (p3->getBaseValue(), -12.0f);

        // Binding copies the target's -12 into the strip. After that, strip changes are forwarded
        // to the target.
        desk->rebind();
        EXPECT_EQ (pan3->getBaseValue(), -12.0f);
        pan3->setValue (-30.0f);
        EXPECT_EQ (p3->getBaseValue(), -30.0f);

        // Targets do not move their strips.
        p3->setValue (-40.0f);
        EXPECT_EQ (pan3->getBaseValue(), -30.0f);

        // A target that goes away is forgotten.
        root->removeModule (mixer);
        EXPECT_EQ (desk->getTarget (TkMultitracker::pan, 2), nullptr);
        pan3->setValue (-10.0f);
    }

    TEST (TkMultitracker, BindingAnEqualiserMakesItChangeTwice)
    {
        Desk d;
        auto* eq2 = d.channelParam ("Eq-2");
        ValueLog log;
        log.watch (eq2);
        d.desk->rebind();
        // Eq-2 is -6 within -96 to 0: 1 - (-6) = 7 clamps to 0, and then -6 is written back.
        const std::vector<std::string> twice { "Eq-2=0", "Eq-2=-6" };   // 1 - v, clamped, then v
        EXPECT_EQ (log.entries, twice);
        EXPECT_EQ (d.desk->getStripParam (TkMultitracker::eq, 1)->getBaseValue(), -6.0f);
    }

    TEST (TkMultitracker, ScrollFromInsideABlockIsBoundAtTheNextIdle)
    {
        Desk d (true);
        // ScrollRight counts as modulated only because of the link added by Desk (true).
        ASSERT_TRUE (d.desk->getScrollRight()->isModulated());

        // The host's signal drives ScrollRight: it rises to 1 inside a block, while the
        // engine holds its block lock on this thread.
        d.feed (std::vector<float> (256, 1.0f));
        EXPECT_EQ (d.desk->getFirstChannel(), 1);
        EXPECT_TRUE (d.desk->isRebindPending());
        EXPECT_EQ (d.desk->getTarget (TkMultitracker::level, 0), d.channelParam ("L-1"));

        d.root->idle();
        expectStripShows (d, 0, 2);

        // The meters now measure the second window: channel 2's output feeds strip 1.
        d.feed (std::vector<float> (2048, 0.5f));
        auto* level = dynamic_cast<VuParam*> (d.meter (0));
        ASSERT_NE (level, nullptr);
        EXPECT_GT (level->getLevel(), 0.4f);
    }
} // namespace
} // namespace velta
