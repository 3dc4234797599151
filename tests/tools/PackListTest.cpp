/*
 * Runs the real quire command on throwaway folders and judges it by exit code, output text and the
 * book it leaves. Books meant to be complete go to one helper, which opens them with the reading
 * code and compares entries with the files on disk, so packer and reader are checked against each
 * other. The tests of mistakes work the other way round: they expect a message on stderr, nothing
 * on stdout and no book at the output path.
 */
#include "Book.h"
#include "PackFixture.h"
#include "RawArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace quire {
namespace {

using test::Quire;
using test::Quoted;
using test::RunCommand;
using test::SourceFolder;

// The standard fixes the numbers std::mt19937 gives for a seed, so the same size and seed make the
// same bytes on each run and a failure can be repeated.
std::string RandomText(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// Every file below root read back from the book, byte for byte, through both
// reads; the book file at the top holds options and is not an entry.
void ExpectBookHoldsFolder(const std::string& bookPath, const std::string& root)
{
    Book book = OpenBook(bookPath);
    size_t files = 0;
    std::vector<uint8_t> buffer(WindowSize);
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // The walk also yields folders, which are not entries of their own. Only the quire.ini at
        // the top is passed over; one deeper down would be expected in the book.
        if (!item.is_regular_file() || item.path() == fs::path(root) / "quire.ini")
            continue;
        ++files;
        // Book paths begin with a slash, which fs::relative does not give. The file's own case is
        // kept here, so the lookup has to find /Chapters/One.HTML although the book lists it as
        // /chapters/one.html.
        std::string path = "/" + fs::relative(item.path(), root).generic_string();
        int index = FindEntry(book, path);
        // Stops before a negative index is cast to size_t and becomes a huge one. ASSERT leaves
        // only this helper; the calling test goes on.
        ASSERT_GE(index, 0) << path;
        std::string expected = test::ReadText(item.path());
        auto stream = ReadEntryToStream(book, static_cast<size_t>(index));
        EXPECT_EQ(std::string(stream.begin(), stream.end()), expected) << path;
        // The buffer holds WindowSize bytes, so a larger file such as media/big.avi is compared
        // through the stream alone.
        if (expected.size() <= WindowSize) {
            size_t size = ReadEntryToBuffer(book, static_cast<size_t>(index), buffer);
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)), expected) << path;
        }
    }
    // And the search index the packer adds.
    EXPECT_EQ(book.EntryCount(), files + 1);
    // The count above allows one entry more than the files found on disk; this shows which entry
    // that is.
    EXPECT_GE(FindEntry(book, "/.quire/search-index"), 0);
}

// mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. Only the
// folder is made: the book does not exist yet, and callers remove its parent folder when done.
std::string TempBook()
{
    char pattern[] = "/tmp/quire-book-XXXXXX";
    return std::string(::mkdtemp(pattern)) + "/book.run";
}

TEST(QuirePack, ABookListsBackEveryPathSizeAndOption)
{
    SourceFolder source;
    source.Add("index.html", "<html><body>Start</body></html>");
    source.Add("Chapters/One.HTML", "<p>one</p>");
    source.Add("new folder/page one.html", "<p>blank in the name</p>");
    source.Add("images/logo.jpg", RandomText(3000, 1));
    // Larger than one window on purpose. The listing below expects 1512345 bytes for this file,
    // which ties WindowSize to 1512345 - 12345 = 1500000.
    source.Add("media/big.avi", RandomText(WindowSize + 12345, 2));
    source.Add("empty.txt", "");
    std::string book = TempBook();

    auto packed = RunCommand(Quire + " pack " + Quoted(source.Root()) + " -o " + book
        + " --viewer /bin/true --title 'Caf\xC3\xA9 stories' --start-page /index.html --width 800 --height 600"
          " --top 10 --left d --logo /images/logo.jpg --splash Default --print no --escape yes --seed 42 --format plain");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    struct stat info { };
    ASSERT_EQ(::stat(book.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR) << "a book is executable";

    auto listed = RunCommand(Quire + " list --json " + book);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    const std::string& json = listed.Out;
    // These are looked for as plain substrings, so the order of keys is free but their spacing is
    // not. The 10 bytes of <p>one</p> start at offset 0, which puts the empty file at offset 10.
    // The last two rows end after the size and leave the offset open. No icon was given, so its
    // option is present but empty.
    for (const char* expected : {
             "\"seed\": 42", "\"format\": \"plain\"", "\"WindowTitle\": \"Caf\xC3\xA9 stories\"", "\"StartPage\": \"/index.html\"",
             "\"WindowWidth\": \"800\"", "\"WindowHeight\": \"600\"", "\"WindowTop\": \"10\"", "\"WindowLeft\": \"d\"",
             "\"LogoEntry\": \"/images/logo.jpg\"", "\"SplashEntry\": \"Default\"", "\"PrintFlag\": \"no\"",
             "\"EscapeFlag\": \"yes\"", "\"IconEntry\": \"\"",
             "{\"path\": \"/chapters/one.html\", \"size\": 10, \"offset\": 0}",
             "{\"path\": \"/empty.txt\", \"size\": 0, \"offset\": 10}",
             "{\"path\": \"/new folder/page one.html\", \"size\": 24",
             "{\"path\": \"/media/big.avi\", \"size\": 1512345" }) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nin " << json;
    }
    ExpectBookHoldsFolder(book, source.Root());

    auto forPerson = RunCommand(Quire + " list " + book);
    EXPECT_EQ(forPerson.ExitCode, 0);
    EXPECT_NE(forPerson.Out.find("/new folder/page one.html"), std::string::npos);
    fs::remove_all(fs::path(book).parent_path());
}

TEST(QuirePack, TheSampleBookReadsBackWhole)
{
    // The folder's path is set by the build, so a wrong one fails here by name before any pack is
    // tried.
    ASSERT_TRUE(fs::is_directory(SAMPLE_BOOK_DIR)) << SAMPLE_BOOK_DIR;
    std::string book = TempBook();
    auto packed = RunCommand(Quire + " pack " + Quoted(SAMPLE_BOOK_DIR) + " -o " + book + " --viewer /bin/true --seed 7");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    ExpectBookHoldsFolder(book, SAMPLE_BOOK_DIR);
    fs::remove_all(fs::path(book).parent_path());
}

TEST(QuireCommands, EveryCommandTellsItsVersion)
{
    for (const char* words : { " --version", " pack --version", " list --version", " serve --version" }) {
        auto result = RunCommand(Quire + words);
        EXPECT_EQ(result.ExitCode, 0) << words;
        EXPECT_EQ(result.Out, std::string("quire ") + QUIRE_VERSION_TEXT + "\n") << words;
    }
}

TEST(QuireCommands, TwoDashesEndTheOptions)
{
    SourceFolder source;
    source.Add("-dash/index.html", "<title>One</title>");
    std::string book = TempBook();
    // The shell first changes into the source folder so that the folder argument itself begins
    // with a dash; without the two dashes it would look like an option.
    auto packed = RunCommand("cd " + Quoted(source.Root()) + " && " + Quire + " pack --viewer /bin/true -o " + book + " -- -dash");
    EXPECT_EQ(packed.ExitCode, 0) << packed.Err;
    EXPECT_EQ(packed.Out.find("wrote " + book + ": 1 file, seed"), 0u) << "one file is \"1 file\": " << packed.Out;
    fs::remove_all(fs::path(book).parent_path());
}

TEST(QuireCommands, UserMistakesGetAMessageAndAFailingExit)
{
    SourceFolder source;
    source.Add("index.html", "x");
    SourceFolder badName;
    badName.Add("index.html", "x");
    badName.Add("100%.html", "x");
    // Sent escaped by the viewer's web engine, though not by every browser.
    SourceFolder caretName;
    caretName.Add("index.html", "x");
    caretName.Add("a^b.html", "x");
    // Both spellings can lie side by side only on a file system that tells case apart, and they
    // meet in the book as /a.html.
    SourceFolder twins;
    twins.Add("index.html", "x");
    twins.Add("A.html", "x");
    twins.Add("a.html", "y");
    std::string book = TempBook();
    // A complete, valid command, so a row that adds words to it fails for those words and nothing
    // else.
    std::string pack = Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true -o " + book;
    // Usage mistakes, bad option values included, exit 2; everything else 1.
    struct Case {
        std::string commandLine;
        int exitCode;
        std::string message;
    };
    // Messages need only occur somewhere in stderr, so some rows stop before the end of the
    // sentence. In --width -5 the -5 has to be read as the value, not as another option. A value
    // that is malformed in itself exits 2, whereas /missing.html is well formed and exits 1
    // because the folder has no such file.
    const Case cases[] = {
        { Quire + " pack /no/such/folder -o " + book + " --viewer /bin/true", 1, "/no/such/folder does not exist" },
        { Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true", 2, "-o BOOK" },
        { Quire + " pack " + Quoted(source.Root()) + " -o " + book + " --viewer /no/such/viewer", 1,
            "cannot read the viewer file /no/such/viewer" },
        { pack + " --width wide", 2, "--width must be a positive whole number of pixels, not 'wide'" },
        { pack + " --width -5", 2, "--width must be a positive whole number of pixels, not '-5'" },
        { pack + " --height 0", 2, "--height must be a positive whole number of pixels, not '0'" },
        { pack + " --height 12.5", 2, "--height must be a positive whole number" },
        { pack + " --top x", 2, "--top must be a whole number of pixels or d" },
        { pack + " --left ' 5'", 2, "--left must be a whole number of pixels or d" },
        { pack + " --start-page /missing.html", 1, "--start-page /missing.html names no file of the book" },
        { pack + " --start-page ''", 2, "--start-page must name a file of the book" },
        { pack + " --seed 100", 2, "--seed must be a number from 0 to 99" },
        { pack + " --print nope", 2, "--print must be yes or no, not 'nope'" },
        { pack + " --escape YES", 2, "--escape must be yes or no, not 'YES'" },
        { Quire + " pack " + Quoted(source.Root()) + " -o " + book + " --viewer /tmp", 1,
            "cannot read the viewer file /tmp: it is not a file" },
        { pack + " --title " + std::string(100, 't'), 1, "--title: the option WindowTitle holds 100 characters" },
        { pack + " --colour red", 2, "unknown option --colour" },
        { pack + " --seed", 2, "--seed needs a value" },
        { pack + " --force=yes", 2, "--force takes no value" },
        { Quire + " pack " + Quoted(badName.Root()) + " --viewer /bin/true -o " + book, 1, "100%.html has a character" },
        { Quire + " pack " + Quoted(caretName.Root()) + " --viewer /bin/true -o " + book, 1, "a^b.html has a character" },
        { Quire + " pack " + Quoted(twins.Root()) + " --viewer /bin/true -o " + book, 1, "A.html and a.html would both be /a.html in the book" },
        { Quire + " list /bin/true", 1, "/bin/true is not a Quire book" },
        { Quire + " list /no/such/book", 1, "cannot open /no/such/book" },
        { Quire + " list /tmp", 1, "cannot read /tmp: it is a folder" },
        { Quire + " list /dev/null", 1, "cannot read /dev/null: it is a character device" },
        { Quire + " list", 2, "give exactly one BOOK" },
        { Quire + " list a b", 2, "Usage: quire list BOOK [--json]" },
        { Quire + " frobnicate", 2, "unknown command 'frobnicate'" },
        { Quire, 2, "Usage: quire COMMAND" },
    };
    for (const auto& c : cases) {
        auto result = RunCommand(c.commandLine);
        EXPECT_EQ(result.ExitCode, c.exitCode) << c.commandLine << "\nsaid: " << result.Err;
        EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.commandLine << "\nsaid: " << result.Err;
        EXPECT_TRUE(result.Out.empty()) << c.commandLine << " printed to stdout: " << result.Out;
        // The rows share one book path, so checking after each command pins a stray book on the
        // row that wrote it.
        EXPECT_FALSE(fs::exists(book)) << c.commandLine << " left a book behind";
    }
    // Help that was asked for goes to stdout with exit 0; the bare command in the table above
    // prints its usage to stderr and exits 2. Giving rfind position 0 makes it test the start of
    // the text only.
    for (const char* help : { " --help", " pack --help", " list --help", " serve --help" }) {
        auto result = RunCommand(Quire + help);
        EXPECT_EQ(result.ExitCode, 0) << help;
        EXPECT_EQ(result.Out.rfind("Usage: quire", 0), 0u) << help << ": " << result.Out;
    }
    fs::remove_all(fs::path(book).parent_path());
}
// Opening a FIFO for reading waits for a writer; a book is never one, so it
// is refused at once instead. `timeout` turns a hang into exit 124.
TEST(QuireCommands, SpecialFilesAreRefusedWithoutWaiting)
{
    SourceFolder folder;
    std::string fifo = folder.Root() + "/book.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string command : { "list", "serve" }) {
        auto result = RunCommand("timeout 10 " + Quire + " " + command + " " + Quoted(fifo));
        EXPECT_EQ(result.ExitCode, 1) << command << " said: " << result.Err;
        EXPECT_NE(result.Err.find("cannot read " + fifo + ": it is a FIFO"), std::string::npos) << result.Err;
    }
}

}
}
