// The entry of the viewer's GUI tests: they run against a real X display
// (Xvfb in CI) and fail at once, loudly, when there is none. They list
// themselves without one.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing needs no display: ctest asks for the list wherever it runs.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fputs("FAIL: DISPLAY is not set. The viewer's GUI tests need an X display: run them as\n"
                   "  xvfb-run -a ctest --test-dir <build folder>\n",
            stderr);
        return 1;
    }
    int toolkitArgc = 1;
    char* toolkitArgs[] = { argv[0], nullptr };
    char** toolkitArgv = toolkitArgs;
    if (!gtk_init_check(&toolkitArgc, &toolkitArgv)) {
        std::fprintf(stderr, "FAIL: cannot open the X display %s\n", display);
        return 1;
    }
    return RUN_ALL_TESTS();
}
