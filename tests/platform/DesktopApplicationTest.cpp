// Where the desktop application reads the book from: the program's own file,
// unless a test names another.

#include "DesktopApplication.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace quire {
namespace {

TEST(DesktopApplicationTest, ReadsTheBookFromTheProgramUnlessATestNamesAnotherFile)
{
    struct Case {
        const char* Name;
        const char* Variable; // null: unset
        const char* Given; // null: the default constructor
        const char* Expected;
    };
    const Case cases[] = {
        { "nothing named", nullptr, nullptr, "/proc/self/exe" },
        { "an empty variable", "", nullptr, "/proc/self/exe" },
        { "the variable", "/tmp/some.book", nullptr, "/tmp/some.book" },
        { "a file given", nullptr, "/tmp/given.book", "/tmp/given.book" },
        { "a file given wins", "/tmp/some.book", "/tmp/given.book", "/tmp/given.book" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        if (item.Variable)
            g_setenv(DesktopApplication::TestBookVariable, item.Variable, TRUE);
        else
            g_unsetenv(DesktopApplication::TestBookVariable);
        if (item.Given)
            EXPECT_EQ(DesktopApplication(item.Given).BookFile(), item.Expected);
        else
            EXPECT_EQ(DesktopApplication().BookFile(), item.Expected);
    }
    g_unsetenv(DesktopApplication::TestBookVariable);
}

}
}
