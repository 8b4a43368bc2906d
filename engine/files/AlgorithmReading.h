#pragma once

// What the algorithm description readers share: the state of one load across its nested
// algorithms, the guard against algorithms that hold themselves, the connection
// bookkeeping that refuses loops, and the index of published parameters. For the readers'
// sources in this folder only (it includes the framework, which headers elsewhere keep
// out). Message thread, while an algorithm is read.

#include "engine/files/ReaderDiagnostics.h"
#include "engine/files/TextNumbers.h"
#include "engine/graph/ADspModule.h"
#include "engine/model/ADspParam.h"
#include "engine/model/Pins.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velta::algorithmreading
{

constexpr int nestedCompoundId = 20002;

// The reader texts carry one "%s".
inline std::string withName (const char* pattern, const std::string& name)
{
    std::string text (pattern);
    const auto at = text.find ("%s");
    if (at != std::string::npos)
        text.replace (at, 2, name);
    return text;
}

inline uint8_t low8 (int v) noexcept { return static_cast<uint8_t> (static_cast<unsigned> (v) & 0xffu); }
inline int16_t low16 (int v) noexcept { return static_cast<int16_t> (static_cast<uint16_t> (static_cast<unsigned> (v) & 0xffffu)); }

//==============================================================================
// What one load shares across its nested algorithms, on the loading thread.
struct LoadState
{
    // Each level of nesting may hold several compounds of the next, so the total
    // grows exponentially with the depth: a load may create this many modules in
    // all (the shipped description creates about a dozen).
    static constexpr size_t maxModules = 1000;

    size_t modulesCreated = 0;

    // The parsed XML description, read once for all its nested algorithms.
    std::string_view xmlText;
    std::unique_ptr<juce::XmlElement> xml;

    static LoadState& get()
    {
        thread_local LoadState state;
        return state;
    }
};

// Counts one module about to be created; false with a diagnostic past the limit.
inline bool countModule (std::string& error)
{
    if (++LoadState::get().modulesCreated <= LoadState::maxModules)
        return true;
    addDiagnostic (error, "The algorithm creates more than " + formatInt ((int) LoadState::maxModules) + " modules");
    return false;
}

//==============================================================================
// The algorithms being read on this thread, outermost first. A description whose
// algorithm holds itself (directly or through others) would otherwise recurse until
// the stack runs out. The outermost one starts and ends the load's shared state.
class NestingGuard
{
public:
    static constexpr size_t maxDepth = 32;

    NestingGuard (const std::string& algorithmName, std::string& error)
    {
        auto& names = chain();
        if (names.empty())
            LoadState::get() = LoadState();

        if (std::find (names.begin(), names.end(), algorithmName) != names.end())
            addDiagnostic (error, withName ("Algorithm [%s] holds itself", algorithmName));
        else if (names.size() >= maxDepth)
            addDiagnostic (error, withName ("Algorithm [%s] is nested too deeply", algorithmName));
        else
        {
            names.push_back (algorithmName);
            entered = true;
        }
    }

    ~NestingGuard()
    {
        if (entered)
            chain().pop_back();
        if (chain().empty())
            LoadState::get() = LoadState();
    }

    NestingGuard (const NestingGuard&) = delete;
    NestingGuard& operator= (const NestingGuard&) = delete;

    bool isEntered() const noexcept { return entered; }

private:
    static std::vector<std::string>& chain()
    {
        thread_local std::vector<std::string> names;
        return names;
    }

    bool entered = false;
};

//==============================================================================
// Connection bookkeeping of one reader run: module positions joined by pin
// connections, so a connection that would close a loop is refused.
class ConnectionGraph
{
public:
    explicit ConnectionGraph (size_t numModules) : edges (numModules) {}

    bool wouldCloseLoop (size_t from, size_t to) const
    {
        if (from == to)
            return true;

        std::vector<bool> seen (edges.size(), false);
        std::vector<size_t> stack { to };
        seen[to] = true;
        while (! stack.empty())
        {
            const auto m = stack.back();
            stack.pop_back();
            for (auto next : edges[m])
            {
                if (next == from)
                    return true;
                if (! seen[next])
                {
                    seen[next] = true;
                    stack.push_back (next);
                }
            }
        }
        return false;
    }

    void add (size_t from, size_t to) { edges[from].push_back (to); }

private:
    std::vector<std::vector<size_t>> edges;
};

inline std::string loopText (int src, int dest)
{
    return "Connection from module " + formatInt (src) + " to module " + formatInt (dest) + " would close a loop";
}

template <typename Pin, typename List>
Pin* lastNamed (const List& pins, const std::string& name)
{
    Pin* found = nullptr;
    for (auto* pin : pins)
        if (pin->getName() == name)
            found = pin;
    return found;
}

enum class ConnectResult { done, skipped, loop };

// One mono or stereo connection by module positions and pin names; diagnostics as
// the readers compose them.
template <bool stereo>
ConnectResult connectPins (const std::vector<ADspModule*>& modules, ConnectionGraph& graph, int src, const std::string& srcName,
                           int dest, const std::string& destName, std::string& error)
{
    if (src < 0 || dest < 0 || (size_t) src >= modules.size() || (size_t) dest >= modules.size())
        return ConnectResult::skipped;

    auto* source = modules[(size_t) src];
    auto* destination = modules[(size_t) dest];
    auto* output = [&] {
        if constexpr (stereo)
            return lastNamed<OutputPinS> (source->getStereoOutputs(), srcName);
        else
            return lastNamed<OutputPinM> (source->getMonoOutputs(), srcName);
    }();
    if (output == nullptr)
    {
        addDiagnostic (error, withName (stereo ? "Could not find stereo output pin [%s]" : "Could not find mono output pin [%s]", srcName));
        return ConnectResult::skipped;
    }

    auto* input = [&] {
        if constexpr (stereo)
            return lastNamed<InputPinS> (destination->getStereoInputs(), destName);
        else
            return lastNamed<InputPinM> (destination->getInputs(), destName);
    }();
    if (input == nullptr)
    {
        addDiagnostic (error, withName (stereo ? "Could not find stereo input pin [%s]" : "Could not find mono input pin [%s]", destName));
        return ConnectResult::skipped;
    }

    // A modulated parameter only stores the block, so it closes no loop.
    if constexpr (! stereo)
    {
        if (auto* param = input->asParam())
        {
            output->connectParam (param);
            return ConnectResult::done;
        }
    }

    if (graph.wouldCloseLoop ((size_t) src, (size_t) dest))
    {
        addDiagnostic (error, loopText (src, dest));
        return ConnectResult::loop;
    }

    output->connect (input);
    graph.add ((size_t) src, (size_t) dest);
    return ConnectResult::done;
}

inline ConnectResult connectMono (const std::vector<ADspModule*>& modules, ConnectionGraph& graph, int src, const std::string& srcName,
                           int dest, const std::string& destName, std::string& error)
{
    return connectPins<false> (modules, graph, src, srcName, dest, destName, error);
}

inline ConnectResult connectStereo (const std::vector<ADspModule*>& modules, ConnectionGraph& graph, int src, const std::string& srcName,
                             int dest, const std::string& destName, std::string& error)
{
    return connectPins<true> (modules, graph, src, srcName, dest, destName, error);
}

//==============================================================================
// The compound's published parameters by name, in publishing order: placements,
// page flags and text-view entries apply to every published parameter of a name.
class PublishedIndex
{
public:
    explicit PublishedIndex (const std::vector<ADspParam*>& published)
    {
        for (auto* param : published)
            byName[param->getName()].push_back (param);
    }

    const std::vector<ADspParam*>& find (const std::string& name) const
    {
        static const std::vector<ADspParam*> none;
        const auto it = byName.find (name);
        return it == byName.end() ? none : it->second;
    }

private:
    std::unordered_map<std::string, std::vector<ADspParam*>> byName;
};

} // namespace velta::algorithmreading
