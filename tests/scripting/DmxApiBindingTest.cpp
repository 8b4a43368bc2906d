// The module's calling conventions as macros meet them: argument counts, the accepted
// types, the exception types and texts, the choice between LoadPreset's and LoadBank's
// number and name forms, and the results.

#include "MacroTestSupport.h"

#include "dmx/LightingEngineSupport.h"

namespace velta::test
{

// The fixture's LightingEngine gives the _DmxApi calls a universe to act on. evaluate returns a
// result as its repr, or a raised exception as its type and text.
class DmxApiBindingTest : public MacroTest
{
protected:
    LightingEngine engine;
};

TEST_F (DmxApiBindingTest, ConversionsRaiseTheTypeAndTextOfTheArgumentThatFailed)
{
    struct Case
    {
        const char* call;
        const char* result;
    };
    // Each error names the method, the failing argument counted from 1, and the C type expected.
    // int rejects str, None, float and bytes, and raises OverflowError outside 32 bits, as with
    // 2**40 or -2**31 - 1. It accepts both bounds and True. unsigned int refuses -1 and 2**32 but
    // takes 2**32 - 1.
    const Case cases[] = {
        // int
        { "_DmxApi.SetChVal(0, 'x')", "TypeError: in method 'SetChVal', argument 2 of type 'int'" },
        { "_DmxApi.SetChVal('x', None)", "TypeError: in method 'SetChVal', argument 1 of type 'int'" },
        { "_DmxApi.SetChVal(0, 1.0)", "TypeError: in method 'SetChVal', argument 2 of type 'int'" },
        { "_DmxApi.SetChVal(2**40, 1)", "OverflowError: in method 'SetChVal', argument 1 of type 'int'" },
        { "_DmxApi.SetChVal(0, -2**31 - 1)", "OverflowError: in method 'SetChVal', argument 2 of type 'int'" },
        { "_DmxApi.SetChVal(0, 2**31 - 1)", "None" },
        { "_DmxApi.SetChVal(True, -2**31)", "None" },
        { "_DmxApi.GetChVal(b'0')", "TypeError: in method 'GetChVal', argument 1 of type 'int'" },
        // unsigned int
        { "_DmxApi.GetSelCh(-1)", "OverflowError: in method 'GetSelCh', argument 1 of type 'unsigned int'" },
        { "_DmxApi.GetSelCh(2**32)", "OverflowError: in method 'GetSelCh', argument 1 of type 'unsigned int'" },
        { "_DmxApi.GetSelCh(2**32 - 1)", "-1" },
        { "_DmxApi.GetSelCh(0.0)", "TypeError: in method 'GetSelCh', argument 1 of type 'unsigned int'" },
        // float
        { "_DmxApi.SetStLevel(0, 1e39)", "OverflowError: in method 'SetStLevel', argument 2 of type 'float'" },
        { "_DmxApi.SetStLevel(0, -1e39)", "OverflowError: in method 'SetStLevel', argument 2 of type 'float'" },
        { "_DmxApi.SetStLevel(0, float('inf'))", "None" },
        { "_DmxApi.SetStLevel(0, float('nan'))", "None" },
        { "_DmxApi.SetStRelease(0, 10**400)", "TypeError: in method 'SetStRelease', argument 2 of type 'float'" },
        { "_DmxApi.SetStRelease(0, '1')", "TypeError: in method 'SetStRelease', argument 2 of type 'float'" },
        { "_DmxApi.SetStRelease(0, 2)", "None" },
        { "_DmxApi.SetStRelease('0', 'x')", "TypeError: in method 'SetStRelease', argument 1 of type 'int'" },
        // char *
        { "_DmxApi.Message(None)", "None" },
        { "_DmxApi.Message(b'Flash:x')", "TypeError: in method 'Message', argument 1 of type 'char *'" },
        { "_DmxApi.Message(7)", "TypeError: in method 'Message', argument 1 of type 'char *'" },
        { "_DmxApi.Message('\\ud800')", "TypeError: in method 'Message', argument 1 of type 'char *'" },
        { "_DmxApi.VeltaWrite('x')", "0" },
        { "_DmxApi.VeltaWrite(None)", "0" },
        { "_DmxApi.VeltaWrite(['x'])", "TypeError: in method 'VeltaWrite', argument 1 of type 'char *'" },
        // counts: the interpreter's own error
        { "_DmxApi.SetChVal(0)", "TypeError: SetChVal() takes exactly 2 arguments (1 given)" },
        { "_DmxApi.GetNumSelCh(1)", "TypeError: GetNumSelCh() takes exactly 0 arguments (1 given)" },
        { "_DmxApi.SetChVal(ch=0, value=1)", "TypeError: SetChVal() takes no keyword arguments" },
    };

    // For float, 1e39 and -1e39 overflow the 32-bit range while inf and nan pass. 10**400, too
    // large for a Python float, is a TypeError, and the int 2 is accepted. For char *, None is
    // accepted, but bytes, ints and a lone surrogate are refused. Wrong counts and keywords get
    // the interpreter's own message.
    for (const auto& c : cases)
        EXPECT_EQ (evaluate (c.call), c.result) << c.call;
}

// Channel 5 is given known values first. The failing calls that follow must leave those values in
// place.
TEST_F (DmxApiBindingTest, AFailedConversionLeavesEverythingAsItWas)
{
    EXPECT_EQ (evaluate ("_DmxApi.SetChVal(5, 200)"), "None");
    EXPECT_EQ (evaluate ("_DmxApi.SetStLevel(5, 2.5)"), "None");

    EXPECT_NE (evaluate ("_DmxApi.SetChVal(5, 10.0)").find ("TypeError"), std::string::npos);
    EXPECT_NE (evaluate ("_DmxApi.SetStLevel(5, 1e39)").find ("OverflowError"), std::string::npos);

    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(5)"), "200");
    EXPECT_EQ (evaluate ("_DmxApi.GetStLevel(5)"), "2.5");
}

// Each call here has no argument, two arguments, a float, an int past 32 bits, bytes or a lone
// surrogate. None converts to int or char *, so each gets the overload error listing both
// prototypes.
TEST_F (DmxApiBindingTest, LoadPresetAndLoadBankRefuseEverythingButOneNumberOrText)
{
    const std::string refused = "NotImplementedError: Wrong number or type of arguments for overloaded function 'LoadPreset'.\n"
                                "  Possible C/C++ prototypes are:\n"
                                "    LoadPreset(int)\n"
                                "    LoadPreset(char *)\n";
    for (const char* call : { "_DmxApi.LoadPreset()", "_DmxApi.LoadPreset(1, 2)", "_DmxApi.LoadPreset(3.0)",
                              "_DmxApi.LoadPreset(2**40)", "_DmxApi.LoadPreset(b'x')", "_DmxApi.LoadPreset('\\ud800')" })
        EXPECT_EQ (evaluate (call), refused) << call;

    // These convert to one of the two forms: an int including -1, a bool, a str, or None. Each
    // returns None.
    for (const char* call : { "_DmxApi.LoadPreset(3)", "_DmxApi.LoadPreset(-1)", "_DmxApi.LoadPreset(True)",
                              "_DmxApi.LoadPreset('3')", "_DmxApi.LoadPreset(None)" })
        EXPECT_EQ (evaluate (call), "None") << call;

    EXPECT_EQ (evaluate ("_DmxApi.LoadBank()"),
               "NotImplementedError: Wrong number or type of arguments for overloaded function 'LoadBank'.\n"
               "  Possible C/C++ prototypes are:\n"
               "    LoadBank(int)\n"
               "    LoadBank(char *)\n");
    // LoadBank answers two arguments with the same text it gives for none.
    EXPECT_EQ (evaluate ("_DmxApi.LoadBank(0, 1)"), evaluate ("_DmxApi.LoadBank()"));
}

TEST_F (DmxApiBindingTest, ModuleHoldsTheFortyOneFunctionsAndNothingElse)
{
    // Names starting with '__' are filtered out. The list holds 42 names: 41 API functions plus
    // SWIG_PyInstanceMethod_New.
    EXPECT_EQ (evaluate ("sorted(n for n in dir(_DmxApi) if not n.startswith('__'))"),
               "['GetBankName', 'GetChEnabled', 'GetChInvert', 'GetChName', 'GetChVal', 'GetNumBanks', "
               "'GetNumPresets', 'GetNumSelCh', 'GetOscAmount', 'GetOscChase', 'GetOscShape', 'GetOscSpeed', "
               "'GetOscType', 'GetPresetName', 'GetSelCh', 'GetStAttack', 'GetStBand', 'GetStDir', 'GetStLevel', "
               "'GetStRelease', 'LoadBank', 'LoadPreset', 'Message', 'RemoveFixture', 'RepeatLastFixture', "
               "'SWIG_PyInstanceMethod_New', 'SaveCurrentPreset', 'SelectCh', 'SetChEnabled', 'SetChInvert', "
               "'SetChVal', 'SetOscAmount', 'SetOscChase', 'SetOscShape', 'SetOscSpeed', 'SetOscType', "
               "'SetStAttack', 'SetStBand', 'SetStDir', 'SetStLevel', 'SetStRelease', 'VeltaWrite']");
    // The SWIG helper called with an int returns null without setting an exception, and the
    // interpreter reports that as this SystemError.
    EXPECT_EQ (evaluate ("_DmxApi.SWIG_PyInstanceMethod_New(1)"), "SystemError: error return without exception set");
    EXPECT_EQ (evaluate ("_DmxApi.__name__"), "'_DmxApi'");
}

TEST_F (DmxApiBindingTest, ResultsComeBackAsIntFloatAndFreshStr)
{
    EXPECT_EQ (evaluate ("_DmxApi.SetOscShape(0, 3)"), "None");
    // The getter returns a float even though an int was set: 3 comes back as 3.0.
    EXPECT_EQ (evaluate ("_DmxApi.GetOscShape(0)"), "3.0");
    EXPECT_EQ (evaluate ("_DmxApi.SetOscAmount(0, 0.1)"), "None");
    // 0.1 stored in a 32-bit float reads back as 0.10000000149011612 once widened to a double.
    EXPECT_EQ (evaluate ("_DmxApi.GetOscAmount(0)"), "0.10000000149011612");  // 32 bits widened
    EXPECT_EQ (evaluate ("_DmxApi.GetChVal(0)"), "0");

    // A name kept from an earlier call stays as it was.
    EXPECT_TRUE (execute ("kept = _DmxApi.GetChName(0)"));
    {
        // The label is changed under the universe's config lock, which this block holds only for
        // its own scope.
        const std::lock_guard<std::recursive_mutex> setup (engine.universe->getConfigLock());
        engine.universe->getChannelParam (0)->setLabel ("Dimmer \xc3\xa9");
    }
    // kept still holds the name from before the change, ' ', so GetChName returns a new str on
    // each call.
    EXPECT_EQ (evaluate ("kept"), "' '");
    EXPECT_EQ (evaluate ("_DmxApi.GetChName(0)"), "'Dimmer \xc3\xa9'");
    // -1 names no channel, so the result is None.
    EXPECT_EQ (evaluate ("_DmxApi.GetChName(-1)"), "None");

    // Bytes that are no UTF-8 come back as the surrogates a name passes back with.
    {
        const std::lock_guard<std::recursive_mutex> setup (engine.universe->getConfigLock());
        engine.universe->getChannelParam (1)->setLabel ("Pan\xff");
    }
    // The byte 0xff is not valid UTF-8, so it comes back as the surrogate U+DCFF.
    EXPECT_EQ (evaluate ("_DmxApi.GetChName(1)"), "'Pan\\udcff'");
    // Passing that str back to VeltaWrite restores the original byte 0xff on the console, as the
    // next line checks.
    EXPECT_EQ (evaluate ("_DmxApi.VeltaWrite(_DmxApi.GetChName(1))"), "0");
    EXPECT_EQ (getConsoleBacklog().back(), "Pan\xff");
}

} // namespace velta::test
