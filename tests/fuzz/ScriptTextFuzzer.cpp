// Any bytes read as a lighting script load and play without crash, hang, leak or
// undefined behaviour: the text is the script started, and "run a", "run b" and
// "run c" play it again inside itself, so nesting, loops, waits and the time syntax
// all meet whatever the bytes hold. Each block hands out a bounded number of commands
// and the stack never grows past its capacity.

#include "dmx/script/DmxMacro.h"
#include "dmx/script/ScriptProgram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace velta;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    const ScriptSet::Reader readMain = [&text] (const std::string&, std::string& out, size_t maxBytes) {
        if (text.size() > maxBytes)
            return false;
        out = text;
        return true;
    };
    const ScriptSet::Reader readRun = [&readMain] (const std::string& name, std::string& out, size_t maxBytes) {
        return (name == "a" || name == "b" || name == "c") && readMain (name, out, maxBytes);
    };

    const auto scripts = ScriptSet::load ("main", readMain, readRun);
    const ScriptProgram program (scripts, {}, 0);  // nothing to set, but every command planned

    // The tempo and the song position come from the bytes too.
    const int tempo = size > 0 ? data[0] * 3 - 100 : 120;
    const double position = size > 1 ? (data[1] - 128) * 1000.0 : 0.0;

    DmxMacroStack stack;
    stack.setScripts (scripts.get());
    stack.setTempo (tempo);
    DmxMacro bottom (static_cast<float> (tempo), 44100, scripts->getMain(), true);
    bottom.countDown (0, position);
    stack.push (bottom);
    stack.setLoop (size > 2 && (data[2] & 1) != 0);

    for (int block = 0; block < 200; ++block)
    {
        if (block == 100)
            stack.setTempo (tempo / 2);

        stack.countDownTop (64);
        const DmxCommand* command = nullptr;
        for (int n = 0; n < 1024 && stack.nextCommand (command); ++n)
        {
            if (command->getType() < DmxCommand::run || command->getType() > DmxCommand::osc
                || command->getType() == DmxCommand::wait || command->getType() == DmxCommand::run)
                std::abort();  // waits and runs are never handed out, unknown words never kept

            (void) command->getCommandTime().toSamples (static_cast<float> (tempo), 44100);
            (void) program.getPlan (*command);
        }

        if (stack.getDepth() < 1 || stack.getDepth() > DmxMacroStack::capacity)
            std::abort();
    }

    return 0;
}
