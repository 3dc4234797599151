// Where the desktop application reads the book from: the program's own file,
// unless the viewer was given another.

#include "DesktopApplication.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

TEST(DesktopApplicationTest, ReadsTheBookFromTheProgramUnlessAFileIsNamed)
{
    struct Case {
        const char* Name;
        const char* Given; // null: the default constructor
        const char* Expected;
    };
    const Case cases[] = {
        { "nothing named", nullptr, "/proc/self/exe" },
        { "an empty name", "", "/proc/self/exe" },
        { "a file named", "/tmp/given.book", "/tmp/given.book" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        if (item.Given)
            EXPECT_EQ(DesktopApplication(item.Given).BookFile(), item.Expected);
        else
            EXPECT_EQ(DesktopApplication().BookFile(), item.Expected);
    }
}

}
}
