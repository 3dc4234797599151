/*
 * Checks that the owners of GLib memory, errors and main loop sources let go of what they hold
 * once, and of nothing they gave up. The memory tests use a recording function in place of a real
 * free, so the order and number of frees can be compared; its list is global and is emptied before
 * each fixture test. The source tests hand callbacks a pointer to a counter, run the loop through
 * RunUntil or RunFor, and then look at the count.
 */
#include "GlibOwners.h"
#include "RunUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quire {
namespace {

using test::RunFor;
using test::RunUntil;

// A free function that records what it was given, in place of g_free.
std::vector<int*> s_freed;
void RecordFree(int* value)
{
    s_freed.push_back(value);
}
using Recorded = GOwned<int, RecordFree>;

class GOwnedTest : public ::testing::Test {
protected:
    void SetUp() override { s_freed.clear(); }
    // Only the addresses of these are recorded and compared, so plain members can stand for
    // allocated memory.
    int m_first = 1;
    int m_second = 2;
};

TEST_F(GOwnedTest, FreesOnceWhenItGoesOrIsResetAndNeverWhatItGaveUp)
{
    {
        Recorded owner(&m_first);
        owner.Reset(&m_second);
        EXPECT_EQ(s_freed, std::vector<int*>({ &m_first }));
    }
    // Reset freed the first value and the end of the scope the second, so the list holds both in
    // that order.
    EXPECT_EQ(s_freed, std::vector<int*>({ &m_first, &m_second }));

    s_freed.clear();
    {
        Recorded owner(&m_first);
        EXPECT_EQ(owner.Release(), &m_first);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(s_freed.empty());
}

TEST_F(GOwnedTest, AMoveHandsOverWithoutFreeing)
{
    Recorded first(&m_first);
    Recorded second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), &m_first);
    Recorded third(&m_second);
    third = std::move(second);
    // What third held before is freed; what it took is not.
    EXPECT_EQ(s_freed, std::vector<int*>({ &m_second }));
    EXPECT_EQ(third.Get(), &m_first);
}

TEST_F(GOwnedTest, AnOutArgumentFreesWhatWasHeldFirst)
{
    Recorded owner(&m_first);
    // Out frees the held value and empties the slot before handing out its address, because a GLib
    // call writes a new pointer there without freeing the old one.
    int** slot = owner.Out();
    EXPECT_EQ(s_freed, std::vector<int*>({ &m_first }));
    EXPECT_EQ(*slot, nullptr);
    *slot = &m_second;
    EXPECT_EQ(owner.Get(), &m_second);
}

TEST(GlibOwners, TextsAndErrorsComeBackReadable)
{
    EXPECT_EQ(OwnedText(g_strdup("linen")).String(), "linen");
    EXPECT_EQ(OwnedText().String(), "");

    OwnedError error;
    EXPECT_STREQ(error.Message(), "");
    OwnedText contents;
    // GLib expects the error slot to be null on entry, which Out provides on each call.
    EXPECT_FALSE(g_file_get_contents("/no/such/quire/file", contents.Out(), nullptr, error.Out()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, G_FILE_ERROR);
    EXPECT_NE(std::strstr(error.Message(), "/no/such/quire/file"), nullptr) << error.Message();
    // A second call through the same owner starts from no error.
    EXPECT_TRUE(g_file_get_contents("/proc/self/stat", contents.Out(), nullptr, error.Out()));
    EXPECT_FALSE(error);
    EXPECT_FALSE(contents.String().empty());
}

gboolean Count(gpointer counter)
{
    ++*static_cast<int*>(counter);
    return G_SOURCE_CONTINUE;
}

TEST(OwnedSource, ASourceResetBeforeItsTimeNeverRuns)
{
    int ran = 0;
    OwnedSource source = OwnedSource::Timeout(20, &Count, &ran);
    EXPECT_TRUE(source.Active());
    source.Reset();
    EXPECT_FALSE(source.Active());
    RunFor(200);
    EXPECT_EQ(ran, 0);
}

TEST(OwnedSource, ASourceRunsUntilItsOwnerGoes)
{
    int ran = 0;
    {
        OwnedSource source = OwnedSource::Timeout(5, &Count, &ran);
        ASSERT_TRUE(RunUntil([&] { return ran >= 3; }));
    }
    // The count is taken after the owner has gone, since the loop may have run the callback more
    // than three times by then.
    int atEnd = ran;
    RunFor(100);
    EXPECT_EQ(ran, atEnd);
}

struct Once {
    int Ran = 0;
    static gboolean Run(gpointer self)
    {
        ++static_cast<Once*>(self)->Ran;
        // This return value makes GLib remove the source by itself while its owner still exists,
        // which is the state the test needs.
        return G_SOURCE_REMOVE;
    }
};

TEST(OwnedSource, ASourceThatEndedItselfIsNoLongerActiveAndLetsGoQuietly)
{
    Once once;
    OwnedSource ended = OwnedSource::Idle(&Once::Run, &once);
    ASSERT_TRUE(RunUntil([&] { return once.Ran == 1; }));
    RunFor(50);
    EXPECT_FALSE(ended.Active());
    // Another source keeps running when the ended one's owner lets go.
    int ran = 0;
    OwnedSource live = OwnedSource::Timeout(5, &Count, &ran);
    ended.Reset();
    EXPECT_TRUE(RunUntil([&] { return ran >= 2; }));
    EXPECT_EQ(once.Ran, 1);
}

struct SelfEnding {
    OwnedSource Source;
    int Ran = 0;
    static gboolean Run(gpointer data)
    {
        auto* self = static_cast<SelfEnding*>(data);
        ++self->Ran;
        // Let go from inside its own callback, as a timer stopped by its handler does.
        self->Source.Reset();
        // GLib was asked to continue, so a count that stays at 1 shows that the Reset above ended
        // the source, not the return value.
        return G_SOURCE_CONTINUE;
    }
};

TEST(OwnedSource, ASourceLetGoFromItsOwnCallbackRunsNoMore)
{
    SelfEnding ending;
    ending.Source = OwnedSource::Timeout(5, &SelfEnding::Run, &ending);
    ASSERT_TRUE(RunUntil([&] { return ending.Ran == 1; }));
    RunFor(100);
    EXPECT_EQ(ending.Ran, 1);
    EXPECT_FALSE(ending.Source.Active());
}

}
}
