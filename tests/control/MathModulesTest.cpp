/*
 * Checks the one- and two-operand math modules: what the factory builds for type ids 70 and 81,
 * each operation on a table of operands, Val's range against a modulation source, when an
 * operation change takes effect, how the two-input module waits for both inputs, and how probes
 * pass through. Each check builds a MathRig, sets parameters, calls clockTick so they take effect,
 * then pushes blocks through receiveA or receiveB and reads what the recorder on the output pin
 * collected.
 */
#include "modules/control/MathModules.h"

#include "support/ModuleShape.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeindex>
#include <vector>

using namespace velta;
using velta::test::MonoRecorder;

namespace
{
    constexpr int blockSize = 64;
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // A fresh root per rig holds the module and a MonoRecorder on its output, so every sample sent
    // lands in recorder->samples and every probe latency in recorder->probeLatencies; typeId 70
    // builds the one-operand module, 81 the two-operand one.
    template <typename Module>
    struct MathRig
    {
        explicit MathRig (int typeId) : root (velta::test::makeRoot())
        {
            module = velta::test::addModule<Module> (*root, typeId);
            recorder = velta::test::addRecorder<MonoRecorder> (*root);
            module->getOutPin()->connect (recorder->in);
        }

        std::unique_ptr<CompoundModule> root;
        Module* module = nullptr;
        MonoRecorder* recorder = nullptr;
    };

    // The result of x op y as both modules compute it, for the table below.
    struct OperationCase
    {
        int operation;
        float x, y, result;
    };

    // Operation indices follow the item order checked in the factory test, 0 A+Val to 5 Val/A,
    // with B in place of Val for the two-operand module. For example {2, 0.25, 1.0} is 1.0 - 0.25
    // = 0.75 and {5, 0.0, 1.0} is 1.0 / 0.0 = infinity; every finite result is exact in float, so
    // an exact compare holds.
    const OperationCase operationCases[] = {
        { 0, 0.25f, 1.0f, 1.25f }, { 1, 0.25f, 1.0f, -0.75f }, { 2, 0.25f, 1.0f, 0.75f },
        { 3, 0.25f, 3.0f, 0.75f }, { 4, 0.25f, 4.0f, 0.0625f }, { 5, 0.25f, 1.0f, 4.0f },
        { 4, 1.0f, 0.0f, infinity }, { 4, -1.0f, 0.0f, -infinity }, { 5, 0.0f, 1.0f, infinity },
        { 4, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN() }, { 5, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN() },
        { 1, 3.0f, 5.0f, -2.0f }, { 2, 3.0f, 5.0f, 2.0f },
    };

    // NaN never compares equal to itself, so a NaN expectation is checked with isnan and every
    // other result exactly.
    void expectResult (float got, float expected)
    {
        if (std::isnan (expected))
        {
            EXPECT_TRUE (std::isnan (got));
        }
        else
        {
            EXPECT_EQ (got, expected);
        }
    }
} // namespace

TEST (MathModules, FactoryBuildsBothModulesWithTheirPinsParametersAndHelpIds)
{
    using velta::test::isClass;
    const velta::test::ModuleShape rows[] = {
        { 70, "1-Op Math", isClass<MathModule1>(), "MathModule1", { "A" }, { "Out" }, {}, {}, { "Operation", "Val" }, true, false },
        { 81, "2-Op Math", isClass<MathModule2>(), "MathModule2", { "A", "B" }, { "Out" }, {}, {}, { "Operation" }, true, false },
    };
    auto root = velta::test::makeRoot();
    for (const auto& row : rows)
        velta::test::expectModuleShape (*root, row);

    const std::type_index plain (typeid (ADspParam)), choice (typeid (EnumParam));
    velta::test::expectParamShape (*root, { 70, "Operation", choice, 0, 1, 0, false, "MathModule1A" });
    // Val's default of 1 is why A+Val with an untouched Val adds 1 in the later checks.
    velta::test::expectParamShape (*root, { 70, "Val", plain, -10000, 10000, 1, true, "MathModule1B" });
    velta::test::expectParamShape (*root, { 81, "Operation", choice, 0, 1, 0, false, "MathModule2A" });

    MathRig<MathModule1> one (70);
    EXPECT_EQ (one.module->getOperationParam()->getItems(), (velta::test::Names { "A+Val", "A-Val", "Val-A", "A*Val", "A/Val", "Val/A" }));
    // The constructed maximum is float max, while setValue still clamps at 10000, as the range
    // check below shows.
    EXPECT_EQ (one.module->getValParam()->getConstructedMax(), std::numeric_limits<float>::max());
    MathRig<MathModule2> two (81);
    EXPECT_EQ (two.module->getOperationParam()->getItems(), (velta::test::Names { "A+B", "A-B", "B-A", "A*B", "A/B", "B/A" }));
}

TEST (MathModules, EachOperationOfBothModulesInSinglePrecision)
{
    // The one-operand module gets y through Val, the two-operand one through input B; the
    // clockTick after setIndex is what makes the operation take effect.
    for (const auto& c : operationCases)
    {
        SCOPED_TRACE (std::to_string (c.operation) + ": " + std::to_string (c.x) + ", " + std::to_string (c.y));

        MathRig<MathModule1> one (70);
        one.module->getOperationParam()->setIndex (c.operation);
        one.module->getValParam()->setValue (c.y);
        one.module->clockTick (blockSize);
        const std::vector<float> a (3, c.x);
        EXPECT_EQ (one.module->receiveA (a.data(), 3, 0, false), 0);
        ASSERT_EQ (one.recorder->samples.size(), 3u);
        for (float got : one.recorder->samples)
            expectResult (got, c.result);

        MathRig<MathModule2> two (81);
        two.module->getOperationParam()->setIndex (c.operation);
        two.module->clockTick (blockSize);
        const std::vector<float> b (3, c.y);
        EXPECT_EQ (two.module->receiveA (a.data(), 3, 0, false), 0);
        // The two-operand module sends only once B has also delivered, so its three samples are
        // checked after receiveB.
        EXPECT_EQ (two.module->receiveB (b.data(), 3, 0, false), 0);
        ASSERT_EQ (two.recorder->samples.size(), 3u);
        for (float got : two.recorder->samples)
            expectResult (got, c.result);
    }
}

TEST (MathModules, ValIsKeptInItsRangeButAModulationIsUsedAsItComes)
{
    OutputPinM source (nullptr, "Source");   // outlives the module it feeds
    MathRig<MathModule1> rig (70);
    auto* val = rig.module->getValParam();
    val->setValue (20000.0f);
    EXPECT_EQ (val->getValue(), 10000.0f);

    rig.module->clockTick (blockSize);
    const std::vector<float> a { 1.0f, 2.0f, 3.0f };
    rig.module->receiveA (a.data(), 3, 0, false);
    // Operation 0, A+Val, with the clamped 10000.
    EXPECT_EQ (rig.recorder->samples, (std::vector<float> { 10001.0f, 10002.0f, 10003.0f }));

    // Sample by sample as the source sent it: neither clamped nor added to the value.
    source.connectParam (val);
    const std::vector<float> modulation { 20000.0f, -30000.0f, 0.5f };
    source.push (modulation.data(), 3, 0, false);
    rig.recorder->samples.clear();
    rig.module->receiveA (a.data(), 3, 0, false);
    // 1+20000, 2-30000 and 3+0.5: the modulation sample takes Val's place, even -30000, which lies
    // outside Val's range.
    EXPECT_EQ (rig.recorder->samples, (std::vector<float> { 20001.0f, -29998.0f, 3.5f }));
}

TEST (MathModules, AnOperationChangeAppliesFromTheNextClockTick)
{
    MathRig<MathModule1> rig (70);
    const std::vector<float> a { 2.0f };
    rig.module->getOperationParam()->setIndex (3);   // "A*Val"
    rig.module->getValParam()->setValue (5.0f);
    rig.module->receiveA (a.data(), 1, 0, false);    // still "A+Val" with 1
    rig.module->clockTick (blockSize);
    rig.module->receiveA (a.data(), 1, 0, false);
    // Val's 5 is latched at the tick as well: before it 2+1 = 3 with the default Val, after it 2*5
    // = 10.
    EXPECT_EQ (rig.recorder->samples, (std::vector<float> { 3.0f, 10.0f }));
}

TEST (MathModules, TwoOperandsSendOnceBothHaveDeliveredUsingTheLastOfTheOther)
{
    MathRig<MathModule2> rig (81);
    rig.module->getOperationParam()->setIndex (3);   // "A*B"
    rig.module->clockTick (blockSize);

    // A every sub-block, B every 16th: one block per 16, at B's arrival, with the last A.
    std::vector<float> a (blockSize), b (blockSize, 2.0f);
    // Block n of A holds only n and B follows blocks 15, 31 and 47, so the three output blocks
    // start 15*2 = 30, 31*2 = 62, 47*2 = 94; the A blocks between them send nothing.
    for (int n = 0; n < 48; ++n)
    {
        std::fill (a.begin(), a.end(), static_cast<float> (n));
        EXPECT_EQ (rig.module->receiveA (a.data(), blockSize, 0, false), 0);
        if (n % 16 == 15)
        {
            EXPECT_EQ (rig.module->receiveB (b.data(), blockSize, 0, false), 0);
        }
    }
    ASSERT_EQ (rig.recorder->samples.size(), 3u * blockSize);
    EXPECT_EQ (rig.recorder->samples[0], 30.0f);
    EXPECT_EQ (rig.recorder->samples[blockSize], 62.0f);
    EXPECT_EQ (rig.recorder->samples[2 * blockSize], 94.0f);

    // With only A connected nothing is sent; probes pass at once on either input and
    // leave the arrival marks as they were.
    MathRig<MathModule2> alone (81);
    alone.module->receiveA (a.data(), blockSize, 0, false);
    alone.module->receiveA (a.data(), blockSize, 0, false);
    EXPECT_TRUE (alone.recorder->samples.empty());
    // A probe, no samples and a latency, returns that latency and reaches the recorder even though
    // B has never delivered.
    EXPECT_EQ (alone.module->receiveA (nullptr, 0, 11, false), 11);
    EXPECT_EQ (alone.module->receiveB (nullptr, 0, 12, false), 12);
    EXPECT_EQ (alone.recorder->probeLatencies, (std::vector<int> { 11, 12 }));
    alone.module->receiveB (b.data(), blockSize, 0, false);
    // A's earlier blocks still count after the probes, so B's first block sends one block.
    EXPECT_EQ (alone.recorder->samples.size(), static_cast<size_t> (blockSize));

    // A reset forgets that A delivered.
    alone.module->receiveA (a.data(), blockSize, 0, false);
    alone.module->reset();
    alone.module->receiveB (b.data(), blockSize, 0, false);
    // Still one block: after the reset, B's arrival waits for a new A.
    EXPECT_EQ (alone.recorder->samples.size(), static_cast<size_t> (blockSize));
}

TEST (MathModules, OneOperandPassesTheProbeAndTheBlocksFlags)
{
    MathRig<MathModule1> rig (70);
    EXPECT_EQ (rig.module->receiveA (nullptr, 0, 21, true), 21);
    EXPECT_EQ (rig.recorder->probeLatencies, (std::vector<int> { 21 }));
    EXPECT_TRUE (rig.recorder->samples.empty());

    const std::vector<float> a { 1.0f };
    // A real block returns the latency it arrived with, 8, unchanged.
    EXPECT_EQ (rig.module->receiveA (a.data(), 1, 8, false), 8);
}
