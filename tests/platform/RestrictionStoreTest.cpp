// The key file behind the browser restriction values, on a real file.

#include "RestrictionStore.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string StoredValues(const quire::RestrictionStore& store)
{
    std::string values;
    for (const char* name : quire::ActivationOrder) {
        auto value = store.ReadValue(name);
        values += value ? std::to_string(*value) : "-";
    }
    return values;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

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
            quire::KeyFileRestrictionStore(path).WriteValue(quire::NoTheaterMode, 0);
            WriteText(path, c.Before);
        }
        quire::KeyFileRestrictionStore store(path);
        store.WriteValue(quire::NoFileNew, 1);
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

}
