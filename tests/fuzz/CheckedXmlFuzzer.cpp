// Any bytes given to the checked XML reader are refused with a reason or give a tree
// within its limits; what JUCE writes back from an accepted tree passes the same checks.
// No crash, hang, leak or undefined behaviour.

#include "platform/CheckedXml.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
    int depthOf (const juce::XmlElement& root)
    {
        int deepest = 0;
        std::vector<std::pair<const juce::XmlElement*, int>> stack { { &root, 1 } };
        while (! stack.empty())
        {
            const auto [e, depth] = stack.back();
            stack.pop_back();
            deepest = std::max (deepest, depth);
            for (auto* child : e->getChildIterator())
                stack.emplace_back (child, depth + 1);
        }
        return deepest;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Small limits, so short inputs reach them.
    velta::XmlLimits limits;
    limits.maxDepth = 64;
    limits.maxReferencesPerValue = 64;

    const auto result = velta::parseXmlText (std::string_view (reinterpret_cast<const char*> (data), size), limits);
    if (! result)
    {
        if (result.problem == velta::ReadProblem::none || result.reason.empty())
            __builtin_trap();
        return 0;
    }

    if (depthOf (*result.root) > limits.maxDepth)
        __builtin_trap();

    // The writer may need a reference per character: no reference limit on the way back.
    limits.maxReferencesPerValue = 1 << 30;
    const auto rewritten = velta::parseXmlText (result.root->toString().toStdString(), limits);
    if (! rewritten)
        __builtin_trap();
    return 0;
}
