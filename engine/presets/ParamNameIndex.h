#pragma once

// Finds the published parameters of a name without scanning the whole list per stored
// value: a preset of 547 values against 548 parameters would otherwise compare some
// 300,000 names. The index checks itself against the list before each use and rebuilds
// when a parameter was added, removed, reordered or renamed. Used by the thread that
// holds the engine's applying mark.

#include <string>
#include <unordered_map>
#include <vector>

namespace velta
{

class ParamNameIndex
{
public:
    // Brings the index up to date with params (nameOf gives a parameter's name as a
    // std::string); allocates only when something changed.
    template <typename Param, typename NameOf>
    void update (const std::vector<Param*>& params, NameOf&& nameOf)
    {
        if (matches (params, nameOf))
            return;

        const size_t n = params.size();
        ids.assign (params.begin(), params.end());
        names.resize (n);
        nextSameName.assign (n, -1);
        firstByName.clear();
        firstByName.reserve (n);

        std::unordered_map<std::string, int> last;
        last.reserve (n);

        for (size_t i = 0; i < n; ++i)
        {
            names[i] = params[i] != nullptr ? std::string (nameOf (*params[i])) : std::string();
            if (params[i] == nullptr)
                continue;

            const int index = static_cast<int> (i);
            auto found = last.find (names[i]);
            if (found == last.end())
            {
                firstByName.emplace (names[i], index);
                last.emplace (names[i], index);
            }
            else
            {
                nextSameName[static_cast<size_t> (found->second)] = index;
                found->second = index;
            }
        }
    }

    // Position of the first parameter of that name, -1 when none.
    int first (const std::string& name) const
    {
        auto found = firstByName.find (name);
        return found != firstByName.end() ? found->second : -1;
    }

    // Position of the next parameter with the same name as the one at index, -1 when none.
    int next (int index) const
    {
        return index >= 0 && static_cast<size_t> (index) < nextSameName.size() ? nextSameName[static_cast<size_t> (index)] : -1;
    }

private:
    template <typename Param, typename NameOf>
    bool matches (const std::vector<Param*>& params, NameOf& nameOf) const
    {
        if (params.size() != ids.size())
            return false;

        for (size_t i = 0; i < params.size(); ++i)
            if (ids[i] != params[i] || (params[i] != nullptr && ! (nameOf (*params[i]) == names[i])))
                return false;

        return true;
    }

    std::vector<const void*> ids;
    std::vector<std::string> names;
    std::vector<int> nextSameName;
    std::unordered_map<std::string, int> firstByName;
};

} // namespace velta
