/*
 * Checks ParamNameIndex, which maps names to positions in a list of pointers using a
 * caller-supplied name function. `first` gives the lowest position with a name, and `next` chains
 * to the following position with the same name, ending at -1. A null slot is skipped but still
 * counts as a position. `update` must be called again after any rename, reorder or removal, and it
 * rebuilds the index from scratch.
 */
#include "engine/presets/ParamNameIndex.h"

#include <gtest/gtest.h>

using namespace velta;

namespace
{
struct Named
{
    std::string name;
};

const std::string& nameOf (const Named& n) { return n.name; }
} // namespace

TEST (ParamNameIndex, FindsFirstAndChainsDuplicatesInListOrder)
{
    Named a { "A" }, b1 { "B" }, c { "C" }, b2 { "B" }, b3 { "B" };
    // The null slot still takes position 2, so the second "B" is found at 4, not 3.
    std::vector<Named*> list { &a, &b1, nullptr, &c, &b2, &b3 };

    ParamNameIndex index;
    index.update (list, nameOf);

    EXPECT_EQ (index.first ("A"), 0);
    EXPECT_EQ (index.first ("B"), 1);
    EXPECT_EQ (index.next (1), 4);
    EXPECT_EQ (index.next (4), 5);
    EXPECT_EQ (index.next (5), -1);
    EXPECT_EQ (index.first ("missing"), -1);
    EXPECT_EQ (index.next (-1), -1);
    // Negative or out-of-range positions end the chain with -1 instead of failing.
    EXPECT_EQ (index.next (99), -1);
}

TEST (ParamNameIndex, RebuildsAfterRenameReorderAndRemoval)
{
    Named a { "A" }, b { "B" };
    std::vector<Named*> list { &a, &b };
    ParamNameIndex index;
    index.update (list, nameOf);

    b.name = "A";
    index.update (list, nameOf);
    EXPECT_EQ (index.first ("A"), 0);
    EXPECT_EQ (index.next (0), 1);
    EXPECT_EQ (index.first ("B"), -1);

    list = { &b, &a };
    index.update (list, nameOf);
    EXPECT_EQ (index.first ("A"), 0);

    list.pop_back();
    index.update (list, nameOf);
    // After shrinking, the link from 0 to the removed position is gone.
    EXPECT_EQ (index.next (0), -1);

    list.clear();
    index.update (list, nameOf);
    EXPECT_EQ (index.first ("A"), -1);
}
