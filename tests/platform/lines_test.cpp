// The compact line store and bit vector against plain reference models,
// through long random runs of the operations a list box makes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/lines.h"

namespace {

// Performs the same random operations on the compact containers and on plain standard vectors,
// then compares the two. The generators have fixed seeds, so a failing sequence comes back the
// same on the next run. Contents are compared after the loop, which means a mismatch shows up at
// the end and not at the step that caused it. Empty lines, a line longer than a chunk, and reuse
// after Clear have a test of their own.
TEST(LineStore, FollowsAReferenceModelThroughAppendsInsertsAndErases) {
    std::mt19937 rng(7);
    core::LineStore store;
    std::vector<std::string> model;
    auto text = [&](std::size_t len) {
        std::string s(len, ' ');
        for (char& c : s) c = static_cast<char>('a' + rng() % 26);
        return s;
    };
    for (int step = 0; step < 20000; ++step) {
        unsigned op = rng() % 10;
        // About one line in twenty gets a random length from 0 to 299, so entries of unequal size,
        // empty ones included, lie among the 74-byte ones.
        std::size_t len = rng() % 20 == 0 ? rng() % 300 : 74;
        // An empty model forces an append, because the other branches take a remainder by its
        // size. Half the steps add and a fifth erase, so the store grows to roughly 6000 lines.
        if (op < 5 || model.empty()) {
            std::string t = text(len);
            ASSERT_TRUE(store.Append(t));
            model.push_back(t);
        } else if (op < 8) {
            // a replacement: the mark operations of the program
            int i = static_cast<int>(rng() % model.size());
            std::string t = text(len);
            store.Erase(i);
            // When the last line was the one erased, i equals the new size, so an insert at the
            // end has to be accepted.
            ASSERT_TRUE(store.Insert(i, t));
            model[static_cast<std::size_t>(i)] = t;
        } else {
            int i = static_cast<int>(rng() % model.size());
            store.Erase(i);
            model.erase(model.begin() + i);
        }
    }
    ASSERT_EQ(store.Size(), static_cast<int>(model.size()));
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(store.Get(static_cast<int>(i)), model[i]) << i;
}

TEST(LineStore, EmptyAndVeryLongLines) {
    core::LineStore store;
    std::string huge(3 << 20, 'x');  // longer than a chunk
    // One odd byte within the 3145728 makes a shifted or misjoined piece visible, which a run of
    // equal bytes would hide.
    huge[12345] = 'y';
    ASSERT_TRUE(store.Append(""));
    ASSERT_TRUE(store.Append(huge));
    ASSERT_TRUE(store.Append("after"));
    ASSERT_TRUE(store.Insert(0, "first"));
    EXPECT_EQ(store.Get(0), "first");
    EXPECT_EQ(store.Get(1), "");
    EXPECT_EQ(store.Get(2), huge);
    EXPECT_EQ(store.Get(3), "after");
    store.Erase(2);
    // Erasing the long line moves "after" from index 3 to 2.
    EXPECT_EQ(store.Get(2), "after");
    store.Clear();
    EXPECT_EQ(store.Size(), 0);
    ASSERT_TRUE(store.Append("again"));
    EXPECT_EQ(store.Get(0), "again");
}

TEST(BitVector, FollowsAReferenceModel) {
    std::mt19937 rng(11);
    core::BitVector bits;
    std::vector<bool> model;
    for (int step = 0; step < 15000; ++step) {
        unsigned op = rng() % 12;
        if (op < 4 || model.empty()) {
            bool on = rng() % 2;
            bits.PushBack(on);
            model.push_back(on);
        } else if (op < 7) {
            // The extra 1 lets the index equal the size, which inserts at the end.
            int i = static_cast<int>(rng() % (model.size() + 1));
            bool on = rng() % 2;
            bits.Insert(i, on);
            model.insert(model.begin() + i, on);
        } else if (op < 10) {
            int i = static_cast<int>(rng() % model.size());
            bits.Erase(i);
            model.erase(model.begin() + i);
        } else if (op < 11) {
            int i = static_cast<int>(rng() % model.size());
            bool on = rng() % 2;
            bits.Set(i, on);
            model[static_cast<std::size_t>(i)] = on;
        } else if (rng() % 50 == 0) {
            // Reached in about one step of 600; more often, it would keep wiping out the mixed
            // pattern that the other operations build up.
            bool on = rng() % 2;
            bits.SetAll(on);
            model.assign(model.size(), on);
        }
    }
    ASSERT_EQ(bits.Size(), static_cast<int>(model.size()));
    // NextSet gives the first set bit at or after its argument, or -1 when there is none. The walk
    // must therefore stop at exactly the positions set in the model.
    int count = 0, next = bits.NextSet(0);
    for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(bits.Get(static_cast<int>(i)), model[i]) << i;
        if (model[i]) {
            ASSERT_EQ(next, static_cast<int>(i));
            next = bits.NextSet(next + 1);
            ++count;
        }
    }
    EXPECT_EQ(next, -1);
    EXPECT_EQ(bits.Count(), count);
}

}  // namespace
