// The key file behind the browser restriction values, on a real file.

#include "RestrictionStore.h"
#include "RunUntil.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

std::string StoredValues(const quire::RestrictionStore& store)
{
    std::string values;
    for (const char* name : quire::ActivationOrder) {
        auto value = store.Read(name);
        values += value ? std::to_string(*value) : "-";
    }
    return values;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using quire::test::RunUntil;
constexpr int StoreWaitMs = 10000;

std::string ReadText(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Whatever the file held before, a written value is read back, the other
// values a whole file held stay, and the file is a clean key file after.
TEST(RestrictionStoreTest, WrittenValuesAreReadBackWhateverTheFileHeld)
{
    struct Case {
        const char* Name;
        const char* Before; // nullptr: no file
        const char* After; // values in activation order after NoFileNew=1
    };
    const Case cases[] = {
        { "no file yet", nullptr, "-1---" },
        { "the values of an earlier run", "[Restrictions]\nNoBrowserContextMenu=0\nNoFileNew=0\nNoTheaterMode=0\n",
            "01--0" },
        { "a longer file than the new one", "[Restrictions]\nNoBrowserContextMenu=1\nNoFileNew=1234567890\n", "11---" },
        { "a file cut short in a line", "[Restrictions]\nNoBrowserContextMenu=1\nNoBrowserSa", "-1---" },
        { "not a key file at all", "\x01\x02 garbage", "-1---" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        quire::test::TempFolder folder;
        std::string path = folder.File("quire/restrictions.ini");
        if (c.Before) {
            quire::KeyFileRestrictionStore(path).Write(quire::FullScreenKey, 0);
            WriteText(path, c.Before);
        }
        quire::KeyFileRestrictionStore store(path);
        store.Write(quire::NewWindowKey, 1);
        EXPECT_EQ(StoredValues(store), c.After);
        EXPECT_EQ(ReadText(path).find("garbage"), std::string::npos);
        EXPECT_EQ(ReadText(path).rfind("[Restrictions]\n", 0), 0u) << ReadText(path);
    }
}

// Activation and deactivation write all five values, each in turn.
TEST(RestrictionStoreTest, ActivationAndDeactivationWriteEveryValue)
{
    quire::test::TempFolder folder;
    quire::KeyFileRestrictionStore store(folder.File("quire/restrictions.ini"));
    quire::WriteRestrictions(store, 1, quire::ActivationOrder);
    EXPECT_EQ(StoredValues(store), "11111");
    quire::WriteRestrictions(store, 0, quire::DeactivationOrder);
    EXPECT_EQ(StoredValues(store), "00000");
}

// What the browser is told for each kind of file: a missing file is the
// first run (nothing switched off yet); a file that cannot be read or holds
// something else switches everything off, and says so once on standard error.
TEST(RestrictionStoreTest, AStoreThatCannotBeReadKeepsEveryRestrictionOnAndSaysSoOnce)
{
    enum class Kind { Missing, Text, Folder, SymlinkLoop };
    struct Case {
        const char* Name;
        Kind Make;
        const char* Text;
        bool Restricted; // every value, NewWindowKey included
        const char* Said; // on standard error, empty for nothing
    };
    const Case cases[] = {
        { "no file: the first run", Kind::Missing, nullptr, false, "" },
        { "written off", Kind::Text, "[Restrictions]\nNoFileNew=0\nNoTheaterMode=0\n", false, "" },
        { "an empty file", Kind::Text, "", false, "" },
        { "garbage", Kind::Text, "\x01\x02 garbage\n", true, "are garbled" },
        { "a file cut short in a line", Kind::Text, "[Restrictions]\nNoBrowserContextMenu=1\nNoFileN", true, "are garbled" },
        { "a value that is no number", Kind::Text, "[Restrictions]\nNoFileNew=0\nNoTheaterMode=yes\n", true,
            "NoTheaterMode is \"yes\"" },
        { "a value too large", Kind::Text, "[Restrictions]\nNoFileNew=4294967296\n", true, "are garbled" },
        { "a folder where the file belongs", Kind::Folder, nullptr, true, "cannot be read" },
        { "a link to itself", Kind::SymlinkLoop, nullptr, true, "cannot be read" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        quire::test::TempFolder folder;
        std::string path = folder.File("restrictions.ini");
        if (c.Make == Kind::Text) {
            WriteText(path, c.Text);
        } else if (c.Make == Kind::Folder) {
            ASSERT_EQ(g_mkdir(path.c_str(), 0700), 0);
        } else if (c.Make == Kind::SymlinkLoop) {
            ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0);
        }

        quire::KeyFileRestrictionStore store(path);
        ::testing::internal::CaptureStderr();
        std::vector<bool> restricted;
        for (int round = 0; round < 3; ++round) {
            for (const char* name : quire::ActivationOrder)
                restricted.push_back(store.IsRestricted(name));
        }
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(restricted, std::vector<bool>(15, c.Restricted));
        if (*c.Said) {
            EXPECT_NE(said.find(c.Said), std::string::npos) << said;
            EXPECT_NE(said.find(path), std::string::npos) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
        } else {
            EXPECT_EQ(said, "");
        }
        if (c.Restricted) {
            EXPECT_THROW(store.Read(quire::NewWindowKey), quire::RestrictionReadError);
        }
    }
}

// The file is read once, not at every look; a change made from outside (by
// another book of the same user) is seen at the next look.
TEST(RestrictionStoreTest, TheFileIsReadAgainOnlyWhenItChanges)
{
    quire::test::TempFolder folder;
    std::string path = folder.File("quire/restrictions.ini");
    quire::KeyFileRestrictionStore store(path);
    quire::WriteRestrictions(store, 1, quire::ActivationOrder);
    EXPECT_EQ(StoredValues(store), "11111");
    size_t reads = store.FileReads();
    for (int look = 0; look < 100; ++look)
        EXPECT_TRUE(store.IsRestricted(quire::ContextMenuKey));
    EXPECT_EQ(store.FileReads(), reads);

    quire::KeyFileRestrictionStore otherBook(path);
    quire::WriteRestrictions(otherBook, 0, quire::DeactivationOrder);
    EXPECT_TRUE(RunUntil([&] { return StoredValues(store) == "00000"; }, StoreWaitMs)) << StoredValues(store);

    // Garbled from outside: everything goes back on.
    WriteText(path, "garbage");
    ::testing::internal::CaptureStderr();
    bool restricted = RunUntil([&] { return store.IsRestricted(quire::NewWindowKey); }, StoreWaitMs);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(restricted);
    EXPECT_NE(said.find("garbled"), std::string::npos) << said;
}

}
