/*
 * Checks the glob matcher and the ignore rules through direct calls, with no folder on disk. The
 * tests walk tables of inputs and print the failing row: the glob tables expect a yes or no, while
 * the rules table expects the reason text, which names the ignore file, the line and the pattern.
 * The rules object keeps state between calls, so lines are added before any path is asked about,
 * and the switch for hidden files comes last because it changes later answers.
 */
#include "IgnoreRules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quire {
namespace {

TEST(GlobMatches, StarsStopAtFoldersUnlessDoubled)
{
    struct Case {
        const char* glob;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        { "*.psd", "cover.psd", true },
        { "*.psd", "art/cover.psd", false },
        { "art/*.psd", "art/cover.psd", true },
        { "art/*.psd", "art/old/cover.psd", false },
        { "art/**/*.psd", "art/cover.psd", true },
        { "art/**/*.psd", "art/old/older/cover.psd", true },
        { "**/cover.psd", "a/b/cover.psd", true },
        { "art/**", "art/old/cover.psd", true },
        { "page?.html", "page1.html", true },
        { "page?.html", "page10.html", false },
        { "page?.html", "page/.html", false },
        { "[ab]*.txt", "a-notes.txt", true },
        { "[!ab]*.txt", "a-notes.txt", false },
        { "[a-c]?", "bz", true },
        { "\\*.txt", "*.txt", true },
        { "\\*.txt", "a.txt", false },
        { "[unclosed", "[unclosed", true },
        { "a*b*c", "aXbYbZc", true },
        { "a*b*c", "aXbYbZ", false },
        { "*a*a*ab", "aaaab", true },
        { "**/*.psd", "cover.psd", true },
        { "art/**/old", "art/old", true },
        { "a**z", "a/b/z", true },
        { "a*z", "a/z", false },
        { "*[/]*", "a/b", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobMatches(c.glob, c.text), c.matches) << c.glob << " on " << c.text;
}

// Patterns that take a backtracking matcher exponential time: each must
// finish at once, matching or not. The bound only catches a blow-up.
TEST(GlobMatches, ManyStarsAgainstALongNameFinishQuickly)
{
    const std::string name(40, 'a');
    struct Case {
        std::string glob;
        std::string text;
        bool matches;
    };
    // The first two globs end in ab while the name is 40 letters a, so no placing of the stars can
    // succeed and a backtracking matcher would try them all before giving up.
    const Case cases[] = {
        { "*a*a*a*a*a*a*a*a*a*ab", name, false },
        { "*a*a*a*a*a*a*a*a*a*a*a*ab", name, false },
        { "**a**a**a**a**a**a**a**a**a**a**a**ab", name + "/" + name, false },
        { "*a*a*a*a*a*a*a*a*a*a*a*a", name, true },
        { "*a*a*a*a*a*a*a*a*a*ab", name + "b", true },
    };
    auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases)
        EXPECT_EQ(GlobMatches(c.glob, c.text), c.matches) << c.glob;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(IgnoreRules, HiddenBackupsAndPatternsLikeGitignore)
{
    IgnoreRules rules;
    rules.AddLines("# sources of the pictures\n*.psd\n!keep.psd\ndrafts/\n/notes.txt\n\n  \ndocs/old\n", ".quireignore");
    struct Case {
        const char* relative;
        bool isFolder;
        const char* reason; // nullptr: goes in
    };
    // A slash at the front or in the middle ties a pattern to the top, so docs/old misses
    // more/docs/old. A slash only at the end asks for a folder at any depth: chapters/drafts is
    // left out, but a file named drafts goes in.
    const Case cases[] = {
        { "index.html", false, nullptr },
        { ".git", true, "hidden" },
        { "images/.DS_Store", false, "hidden" },
        { "chapter.html~", false, "an editor backup" },
        { "art/cover.psd", false, ".quireignore:2: *.psd" },
        { "art/keep.psd", false, nullptr },
        { "drafts", true, ".quireignore:4: drafts/" },
        { "chapters/drafts", true, ".quireignore:4: drafts/" },
        { "drafts", false, nullptr },
        { "notes.txt", false, ".quireignore:5: /notes.txt" },
        { "chapters/notes.txt", false, nullptr },
        { "docs/old", true, ".quireignore:8: docs/old" },
        { "more/docs/old", true, nullptr },
    };
    for (const auto& c : cases) {
        auto reason = rules.ReasonToLeaveOut(c.relative, c.isFolder);
        // Reading *reason in the second branch is valid because the message is built only when the
        // check fails, which means a reason is there.
        if (c.reason)
            EXPECT_EQ(reason.value_or("(goes in)"), c.reason) << c.relative;
        else
            EXPECT_FALSE(reason) << c.relative << " left out as " << *reason;
    }
    rules.IncludeHidden(true);
    EXPECT_FALSE(rules.ReasonToLeaveOut("images/.DS_Store", false));
    EXPECT_TRUE(rules.ReasonToLeaveOut("notes~", false)) << "backups stay out with hidden files taken in";
}

}
}
