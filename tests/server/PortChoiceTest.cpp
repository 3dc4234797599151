/*
 * Pins how a server port is drawn from a seeded generator and how long the search goes on.
 * NextRandomPort turns one draw into a port, and ChooseRandomPort keeps drawing until its callback
 * accepts one or the attempts run out. Fixed seeds make the sequences repeatable, so a second
 * generator with the same seed foretells the ports.
 */
#include "PortChoice.h"

#include <gtest/gtest.h>

#include <set>

using namespace quire;

namespace {

TEST(PortChoiceTest, PortsAreFiveDigitsFrom10000To29999)
{
    PseudoRandom generator(12345);
    std::set<int> seen;
    for (int i = 0; i < 100000; ++i) {
        int port = NextRandomPort(generator);
        ASSERT_GE(port, 10000);
        ASSERT_LE(port, 29999);
        seen.insert(port);
    }
    // With 20000 possible ports, 100000 draws hit each about five times on average, so both ends
    // should turn up.
    EXPECT_TRUE(seen.contains(10000));
    EXPECT_TRUE(seen.contains(29999));
}

TEST(PortChoiceTest, PortFollowsTheGeneratorDraw)
{
    PseudoRandom generator(1);
    PseudoRandom reference(1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(NextRandomPort(generator), reference.Next() % 20000 + 10000);
}

TEST(PortChoiceTest, MakesExactly1001AttemptsThenGivesUp)
{
    PseudoRandom generator(7);
    int attempts = 0;
    int port = ChooseRandomPort(generator, [&](int) {
        ++attempts;
        return false;
    });
    // Zero lies outside 10000 to 29999, so it cannot be mistaken for a port.
    EXPECT_EQ(port, 0);
    EXPECT_EQ(attempts, 1001);
}

TEST(PortChoiceTest, StopsAtTheFirstPortThatWorks)
{
    PseudoRandom generator(99);
    PseudoRandom reference(99);
    std::vector<int> tried;
    int port = ChooseRandomPort(generator, [&](int candidate) {
        tried.push_back(candidate);
        return tried.size() == 3;
    });
    ASSERT_EQ(tried.size(), 3u);
    EXPECT_EQ(port, tried.back());
    for (int candidate : tried)
        EXPECT_EQ(candidate, NextRandomPort(reference));
}

TEST(PortChoiceTest, MessageTexts)
{
    EXPECT_STREQ(NoPortText, "I cannot create ebook winsocket port on your machine");
    EXPECT_STREQ(NoPortTitle, "Cannot create socket");
}

}
