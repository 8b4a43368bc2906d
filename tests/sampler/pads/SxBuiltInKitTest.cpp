// The built-in kit as the installation lays it out (written by the kit generator into
// the test's installation folder): the pads it fills, their notes, outputs and trigger
// mode, reloading by "Tuning", the notes it answers, and a kit that is missing whole or
// in part.

#include "SamplerTestSupport.h"
#include "sampler/pads/SxKitTable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velta
{
namespace
{
    using namespace velta::test;
    namespace kit = SxKit;

    class SxBuiltInKitTest : public SamplerTest
    {
    protected:
        // Lays the kit out in the install folder; tests that skip this see the kit as missing.
        void installKit() { ASSERT_TRUE (runProgram (VELTA_KIT_GENERATOR, { install })); }

        // item is an index into Tuning's items, turned into a parameter value by indexToValue.
        void setTuning (SamplerRig& rig, int item)
        {
            auto* tuning = dynamic_cast<EnumParam*> (rig.sampler->findParam ("Tuning"));
            tuning->setValue (tuning->indexToValue (item));
        }

        static std::string firstFileOf (SamplerRig& rig, int pad)
        {
            // Returns the file of the pad's first layer, or an empty string when the pad has none.
            const auto* layer = rig.pad (pad).getLayer (0);
            return layer != nullptr ? layer->fileName : std::string();
        }
    };

    TEST_F (SxBuiltInKitTest, ASamplerStartsWithTheEqualKitOnFortyEightPads)
    {
        installKit();
        SamplerRig rig;
        EXPECT_EQ (notices.size(), 0u);
        EXPECT_TRUE (rig.sampler->isEqualLoaded());
        EXPECT_FALSE (rig.sampler->isJustLoaded());

        for (int set = 0; set < kit::numSets; ++set)
            for (int position = 0; position < kit::numPositions; ++position)
            {
                SCOPED_TRACE (testing::Message() << "set " << set << ", position " << position);
                // padOf maps a set and position to a pad index. Position 0 goes to odd output 2 *
                // set + 1, and every other position to even output 2 * set.
                auto& pad = rig.pad (kit::padOf (set, position));
                ASSERT_EQ (pad.getNumLayers(), 1);
                EXPECT_EQ (pad.getNote(), kit::positions[position].note);
                EXPECT_EQ (pad.getOutput(), position == 0 ? 2 * set + 1 : 2 * set);
                EXPECT_EQ (pad.getTrigger(), 1);
                EXPECT_FLOAT_EQ (pad.getAttack(), 4.0f);
                EXPECT_FLOAT_EQ (pad.getRelease(), 4.0f);
                EXPECT_EQ (firstFileOf (rig, pad.getPadIndex()), install + "/" + kit::pathOf (kit::tuningEqual, set, position));
            }

        int others = 0;
        for (int i = 0; i < 128; ++i)
            if (! (i >= kit::basePad (0) && i < kit::padOf (kit::numSets - 1, kit::numPositions) && (i - 10) % 20 < 12))
            {
                EXPECT_EQ (rig.pad (i).getNote(), 0) << i;
                EXPECT_EQ (rig.pad (i).getNumLayers(), 0) << i;
                ++others;
            }
        EXPECT_EQ (others, 80);
        // Pads 13 and 73 are position 3 of the first and last sets, and both sound note 60.
        EXPECT_EQ (rig.pad (13).getNote(), 60);
        EXPECT_EQ (rig.pad (73).getNote(), 60);
        EXPECT_EQ (rig.pad (10).getName(), "Toms drones");
    }

    TEST_F (SxBuiltInKitTest, TuningReloadsOnlyWhenItChanges)
    {
        installKit();
        SamplerRig rig;
        // Pad 31 is 10 + 20 + 1: set 1, position 1.
        const auto equal = firstFileOf (rig, 31);

        // Item 1 is the kit already loaded, so choosing it reloads nothing.
        setTuning (rig, 1);
        EXPECT_EQ (firstFileOf (rig, 31), equal);
        // Choosing the same item again keeps the changed name, which shows no reload took place.
        rig.pad (31).setName ("kept");
        setTuning (rig, 1);
        EXPECT_EQ (rig.pad (31).getName(), "kept");

        // Item 0 loads the just kit: every pad is replaced, names included, and each still has one
        // layer.
        setTuning (rig, 0);
        EXPECT_TRUE (rig.sampler->isJustLoaded());
        EXPECT_EQ (firstFileOf (rig, 31), install + "/" + kit::pathOf (kit::tuningJust, 1, 1));
        EXPECT_EQ (rig.pad (31).getName(), "Woods lo G");
        for (int set = 0; set < kit::numSets; ++set)
            for (int position = 0; position < kit::numPositions; ++position)
                ASSERT_EQ (rig.pad (kit::padOf (set, position)).getNumLayers(), 1);

        setTuning (rig, 1);
        EXPECT_EQ (firstFileOf (rig, 31), equal);
        EXPECT_EQ (notices.size(), 0u);
    }

    TEST_F (SxBuiltInKitTest, TuningShowsTheKitInForceAtStartAndAfterEachChoice)
    {
        installKit();
        SamplerRig rig;
        auto* tuning = dynamic_cast<EnumParam*> (rig.sampler->findParam ("Tuning"));
        ASSERT_NE (tuning, nullptr);

        // The item shown, and the folder every pad of the kit holds its file from.
        const auto expectKitOf = [&] (int item) {
            EXPECT_EQ (tuning->getValueText(), item == kit::tuningJust ? "Just" : "Equal");
            EXPECT_EQ (rig.sampler->isJustLoaded(), item == kit::tuningJust);
            EXPECT_EQ (rig.sampler->isEqualLoaded(), item == kit::tuningEqual);
            for (int set = 0; set < kit::numSets; ++set)
                for (int position = 0; position < kit::numPositions; ++position)
                    ASSERT_EQ (firstFileOf (rig, kit::padOf (set, position)), install + "/" + kit::pathOf (item, set, position))
                        << "set " << set << ", position " << position;
        };

        {
            SCOPED_TRACE ("at start");
            expectKitOf (tuning->getIndex());
            EXPECT_EQ (tuning->getValueText(), "Equal");
            // The start value is the default, so nothing was stored by the initial load.
            EXPECT_EQ (tuning->getDefaultValue(), tuning->getStoredValue());
        }

        // Goes to just, back to equal and to just again, so both directions and a repeat are
        // covered.
        for (const int item : { kit::tuningJust, kit::tuningEqual, kit::tuningJust })
        {
            SCOPED_TRACE (testing::Message() << "after choosing item " << item);
            setTuning (rig, item);
            expectKitOf (item);
        }
        EXPECT_EQ (notices.size(), 0u);
    }

    TEST_F (SxBuiltInKitTest, ANoteSoundsThePadsOfAllFourSets)
    {
        installKit();
        SamplerRig rig;
        rig.run (64);
        rig.noteOn (kit::positions[0].note, 100);     // the four drones, on the odd buses
        rig.run (2048);
        for (int bus = 0; bus < 8; ++bus)
            EXPECT_EQ (rig.tap (bus).peak() > 0.01f, bus % 2 == 1) << bus;

        rig.noteOff (kit::positions[0].note);         // Key Hold: they fade over "Solo Decay"
        rig.run (512);
        rig.noteOn (60, 100);                         // position 3 of every set, on the even buses
        rig.run (64);
        // Peaks are taken only after this point, so the fading drones on the odd buses do not
        // count.
        const size_t from = rig.recorded();
        rig.run (2048);
        for (int bus = 0; bus < 8; ++bus)
            EXPECT_EQ (rig.tap (bus).peak (from) > 0.01f, bus % 2 == 0) << bus;
        EXPECT_EQ (rig.sampler->getNumActiveVoices(), 4);
    }

    TEST_F (SxBuiltInKitTest, AMissingKitIsOneNoticeAndAMissingFileAnother)
    {
        {
            // With no kit installed, the sampler raises one notice naming the equal kit's folder.
            // Pads still get their notes but no layers.
            SamplerRig rig;
            ASSERT_EQ (notices.size(), 1u);
            EXPECT_EQ (notices[0].first, "Sample not found");
            EXPECT_EQ (notices[0].second, install + "/" + kit::melodyFolder (kit::tuningEqual));
            EXPECT_EQ (rig.pad (10).getNumLayers(), 0);
            EXPECT_EQ (rig.pad (10).getNote(), 46);
        }

        installKit();
        // Removing one file gives one notice naming that file; only its pad is left empty, and its
        // neighbour loads.
        const std::string gone = install + "/" + kit::pathOf (kit::tuningEqual, 2, 5);
        std::filesystem::remove (gone);
        notices.clear();
        SamplerRig rig;
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].second, gone);
        EXPECT_EQ (rig.pad (kit::padOf (2, 5)).getNumLayers(), 0);
        EXPECT_EQ (rig.pad (kit::padOf (2, 6)).getNumLayers(), 1);
    }
} // namespace
} // namespace velta
