#include "Book.h"
#include "Process.h"
#include "RawArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace quire {
namespace {

using test::Quoted;
using test::RunCommand;

const std::string Quire = QUIRE_BIN;

// A folder of the size and shape books have, removed afterwards.
class SourceFolder {
public:
    SourceFolder()
    {
        char pattern[] = "/tmp/quire-src-XXXXXX";
        m_root = ::mkdtemp(pattern);
    }
    ~SourceFolder() { fs::remove_all(m_root); }

    std::string Root() const { return m_root; }

    void Add(const std::string& relative, const std::string& bytes) const
    {
        fs::path path = fs::path(m_root) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    std::string m_root;
};

std::string RandomText(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// Every file below root read back from the book, byte for byte, through both reads.
void ExpectBookHoldsFolder(const std::string& bookPath, const std::string& root)
{
    Book book = OpenBook(bookPath);
    size_t files = 0;
    std::vector<uint8_t> buffer(WindowSize);
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file())
            continue;
        ++files;
        std::string path = "/" + fs::relative(item.path(), root).generic_string();
        int index = FindEntry(book, path);
        ASSERT_GE(index, 0) << path;
        std::string expected = test::ReadText(item.path());
        auto stream = ReadEntryToStream(book, static_cast<size_t>(index));
        EXPECT_EQ(std::string(stream.begin(), stream.end()), expected) << path;
        if (expected.size() <= WindowSize) {
            size_t size = ReadEntryToBuffer(book, static_cast<size_t>(index), buffer);
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)), expected) << path;
        }
    }
    EXPECT_EQ(book.EntryCount(), files);
}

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
    source.Add("media/big.avi", RandomText(WindowSize + 12345, 2));
    source.Add("empty.txt", "");
    std::string book = TempBook();

    auto packed = RunCommand(Quire + " pack " + Quoted(source.Root()) + " -o " + book
        + " --viewer /bin/true --title 'Caf\xC3\xA9 stories' --start-page /index.html --width 800 --height 600"
          " --top 10 --left d --logo /images/logo.jpg --splash Default --print no --escape yes --seed 42");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    struct stat info { };
    ASSERT_EQ(::stat(book.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR) << "a book is executable";

    auto listed = RunCommand(Quire + " list --json " + book);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    const std::string& json = listed.Out;
    for (const char* expected : {
             "\"seed\": 42", "\"WindowTitle\": \"Caf\xC3\xA9 stories\"", "\"StartPage\": \"/index.html\"",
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
    ASSERT_TRUE(fs::is_directory(SAMPLE_BOOK_DIR)) << SAMPLE_BOOK_DIR;
    std::string book = TempBook();
    auto packed = RunCommand(Quire + " pack " + Quoted(SAMPLE_BOOK_DIR) + " -o " + book + " --viewer /bin/true --seed 7");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    ExpectBookHoldsFolder(book, SAMPLE_BOOK_DIR);
    fs::remove_all(fs::path(book).parent_path());
}

TEST(QuireCommands, UserMistakesGetAMessageAndAFailingExit)
{
    SourceFolder source;
    source.Add("index.html", "x");
    SourceFolder badName;
    badName.Add("index.html", "x");
    badName.Add("100%.html", "x");
    SourceFolder twins;
    twins.Add("index.html", "x");
    twins.Add("A.html", "x");
    twins.Add("a.html", "y");
    std::string book = TempBook();
    std::string pack = Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true -o " + book;
    struct Case {
        std::string commandLine;
        std::string message;
    };
    const Case cases[] = {
        { Quire + " pack /no/such/folder -o " + book + " --viewer /bin/true", "/no/such/folder does not exist" },
        { Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true", "-o BOOK" },
        { Quire + " pack " + Quoted(source.Root()) + " -o " + book + " --viewer /no/such/viewer",
            "cannot read the viewer file /no/such/viewer" },
        { pack + " --width wide", "--width must be a whole number" },
        { pack + " --top x", "--top must be a whole number or d" },
        { pack + " --start-page /missing.html", "--start-page /missing.html names no file of the book" },
        { pack + " --logo images/logo.jpg", "must be a book path beginning with /" },
        { pack + " --seed 100", "--seed must be a number from 0 to 99" },
        { pack + " --print nope", "--print must be yes or no, not 'nope'" },
        { pack + " --escape YES", "--escape must be yes or no, not 'YES'" },
        { Quire + " pack " + Quoted(source.Root()) + " -o " + book + " --viewer /tmp", "cannot read the viewer file /tmp: it is not a file" },
        { pack + " --title " + std::string(100, 't'), "--title: the option WindowTitle holds 100 characters" },
        { pack + " --colour red", "unknown option --colour" },
        { pack + " --seed", "--seed needs a value" },
        { Quire + " pack " + Quoted(badName.Root()) + " --viewer /bin/true -o " + book, "100%.html has a character" },
        { Quire + " pack " + Quoted(twins.Root()) + " --viewer /bin/true -o " + book, "/a.html stands twice" },
        { Quire + " list /bin/true", "/bin/true is not a Quire book" },
        { Quire + " list /no/such/book", "cannot open /no/such/book" },
        { Quire + " list /tmp", "cannot read /tmp: it is a folder" },
        { Quire + " list /dev/null", "cannot read /dev/null: it is a character device" },
        { Quire + " list", "give exactly one BOOK" },
        { Quire + " frobnicate", "unknown command 'frobnicate'" },
    };
    for (const auto& c : cases) {
        auto result = RunCommand(c.commandLine);
        EXPECT_NE(result.ExitCode, 0) << c.commandLine;
        EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.commandLine << "\nsaid: " << result.Err;
        EXPECT_FALSE(fs::exists(book)) << c.commandLine << " left a book behind";
    }
    for (const char* help : { " --help", " pack --help", " list --help" })
        EXPECT_EQ(RunCommand(Quire + help).ExitCode, 0) << help;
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
