/*
 * Checks the static module-type table. The table must be strictly ascending by type id with both
 * names set on every row. `findModuleType` must return the address of the table row itself rather
 * than a copy. Ids 0 to 184 are known except for a fixed gap list. Sampled rows must carry the
 * expected class name, default name, stereo value and variant value.
 */
#include "engine/graph/ModuleTypeTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace velta;

TEST (ModuleTypeTable, IsSortedWithoutDuplicatesAndEveryRowNamed)
{
    const auto* table = getModuleTypeTable();
    for (size_t i = 0; i < getNumModuleTypes(); ++i)
    {
        EXPECT_NE (std::string (table[i].className), "");
        EXPECT_NE (std::string (table[i].defaultName), "");
        if (i > 0)
        {
            // Strict ordering also rules out duplicate ids.
            EXPECT_LT (table[i - 1].typeId, table[i].typeId);
        }
        // Comparing addresses proves every row can be found by its own id and that the lookup
        // hands back the stored row.
        EXPECT_EQ (findModuleType (table[i].typeId), &table[i]);
    }
}

TEST (ModuleTypeTable, GapsBelow185AndNegativeIdsNameNoModule)
{
    const std::set<int> gaps { 12, 29, 38, 53, 54, 63, 64, 66, 67, 68, 69, 82, 83, 149, 150, 153, 154, 177, 178, 179, 182 };
    // The range covers negatives, all of 0 to 184, and five ids just above. Ids far above, such as
    // 11001 or 20002, are known and are checked in the next test instead.
    for (int id = -5; id < 190; ++id)
    {
        const bool known = id >= 0 && id < 185 && gaps.count (id) == 0;
        EXPECT_EQ (findModuleType (id) != nullptr, known) << "id " << id;
    }
}

TEST (ModuleTypeTable, RowsCarryClassNameAndVariant)
{
    struct Case { int id; const char* className; const char* name; int stereo; int variant; };
    // One class name can appear under several ids that differ only in stereo or variant. For
    // example, ids 10 and 46 are both LimiterModule with stereo 1 and 0, and 163 and 11001 are the
    // same PresetControl row contents.
    const Case cases[] = {
        { 0, "TerminatorS", "Audio In", -1, 1 },
        { 1, "TerminatorS", "Audio Out", -1, 0 },
        { 25, "Terminator", "Audio In", -1, 1 },
        { 26, "Terminator", "Audio Out", -1, 0 },
        { 10, "LimiterModule", "Limiter", 1, -1 },
        { 46, "LimiterModule", "Limiter", 0, -1 },
        { 57, "EqFilter", "High shelf", 0, 5 },
        { 60, "EqFilter", "Low shelf", 1, 4 },
        { 62, "EqFilter", "Peak filter", 1, 6 },
        { 84, "ModDelay", "Delay", -1, 1 },
        { 45, "ModDelayS", "Delay", -1, 0 },
        { 102, "Switch1N", "Switch", 0, 2 },
        { 115, "Switch1N", "Switch", 1, 8 },
        { 120, "SwitchN1", "Switch", 0, 2 },
        { 133, "SwitchN1", "Switch", 1, 8 },
        { 171, "SwitchN1", "Switch", 0, 12 },
        { 137, "StepSeq", "16 Step Sequencer", -1, 16 },
        { 141, "AllPassBank", "Allpass Bank", 1, 4 },
        { 165, "Mixer20S", "Mixer 2x", -1, -1 },
        { 166, "Mixer16", "Mixer 16x", -1, -1 },
        { 89, "Mixer5SV", "Mixer 5x", -1, -1 },
        { 163, "PresetControl", "Preset Controller", -1, -1 },
        { 11001, "PresetControl", "Preset Controller", -1, -1 },
        { 11003, "DmxSequencer", "8 Step Seq", -1, 8 },
        { 11006, "DmxUniverse", "DMX Univ", -1, -1 },
        { 12006, "Recorder", "Recorder", 1, -1 },
        { 20002, "CompoundModule", "Compound module", -1, -1 },
    };

    for (const auto& c : cases)
    {
        const auto* row = findModuleType (c.id);
        ASSERT_NE (row, nullptr) << c.id;
        EXPECT_STREQ (row->className, c.className) << c.id;
        EXPECT_STREQ (row->defaultName, c.name) << c.id;
        EXPECT_EQ (row->stereo, c.stereo) << c.id;
        EXPECT_EQ (row->variant, c.variant) << c.id;
    }
}
