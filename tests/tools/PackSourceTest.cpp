// `quire pack` on the folders authors really have: links, unreadable
// entries, FIFOs, hidden files, a book file, and an output that must never
// be half written or written through something else.

#include "Book.h"
#include "ChildProcess.h"
#include "PackFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ctime>
#include <sys/file.h>
#include <fcntl.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>

namespace fs = std::filesystem;

namespace quire {
namespace {

using test::AsUnprivileged;
using test::Quire;
using test::Quoted;
using test::RunCommand;
using test::SourceFolder;

// A folder for the book, removed afterwards.
class OutputFolder : public SourceFolder {
public:
    std::string Book() const { return Path("book.run"); }
};

std::string PackCommand(const SourceFolder& source, const std::string& book, const std::string& more = "")
{
    // `timeout` turns a pack that hangs (on a FIFO, say) into a failure.
    return "timeout 60 " + Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true -o " + Quoted(book)
        + more;
}

// The author's files in the book: every entry but the search index the packer adds.
std::vector<std::string> BookPaths(const std::string& book)
{
    Book opened = OpenBook(book);
    std::vector<std::string> paths = opened.Files.EntryPaths;
    // The remaining paths keep their stored order, so comparing them with a sorted list checks the
    // order of the entries as well as their names.
    std::erase(paths, "/.quire/search-index");
    return paths;
}

std::string EntryText(const std::string& book, const std::string& path)
{
    Book opened = OpenBook(book);
    int index = FindEntry(opened, path);
    // A missing entry gives back a text instead of an index of -1 cast to size_t, so the caller's
    // comparison fails and shows which path was absent.
    if (index < 0)
        return "(no entry " + path + ")";
    auto stream = ReadEntryToStream(opened, static_cast<size_t>(index));
    return std::string(stream.begin(), stream.end());
}

// A directory iterator promises no order, hence the sort. It does yield names that begin with a
// dot, so partial books are seen too, but it does not go into subfolders.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One entry that a pack must refuse. The unprivileged flag is for rows that rely on file modes,
// which root ignores; needsRoot is for rows that make a device node, which an ordinary user may
// not do.
struct RefusedCase {
    std::string name;
    std::function<void(const SourceFolder&)> setUp;
    // Found in the message after the source folder's path.
    std::string message;
    bool unprivileged = false;
    bool needsRoot = false;
};

// A listening socket's name in the file system; the socket itself is closed again.
void MakeSocket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, so the copy is bounded and ends in a zero. A path such as
    // /tmp/quire-src-XXXXXX/talk.sock has 31 characters and fits. bind then creates the name, and
    // closing the descriptor does not remove it, so the entry is still there for the pack to meet.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

const RefusedCase RefusedCases[] = {
    { "unreadable folder", [](const SourceFolder& s) { s.Add("d6/locked/p.html", "x"); ::chmod(s.Path("d6/locked").c_str(), 0); },
        "cannot read the folder {}/d6/locked: Permission denied", true },
    { "unreadable file", [](const SourceFolder& s) { s.Add("d6/secret.html", "x"); ::chmod(s.Path("d6/secret.html").c_str(), 0); },
        "cannot read {}/d6/secret.html: Permission denied", true },
    { "link to a file outside", [](const SourceFolder& s) { s.Link("hostname", "/etc/hostname"); },
        "the link {}/hostname leads outside the source folder, to /etc/hostname" },
    { "link to a folder outside", [](const SourceFolder& s) { s.Link("ext", "/etc"); },
        "the link {}/ext leads outside the source folder" },
    { "link up out of the folder", [](const SourceFolder& s) { s.Link("sub/up.css", "../../outside.css"); },
        "the link {}/sub/up.css lead" },
    { "link back to its own folder", [](const SourceFolder& s) { s.Link("chapters/again", ".."); },
        "the link {}/chapters/again goes round in a loop" },
    { "links leading to each other", [](const SourceFolder& s) { s.Link("a.html", "b.html"); s.Link("b.html", "a.html"); },
        "the link {}/a.html goes round in a loop" },
    { "dangling link", [](const SourceFolder& s) { s.Link("gone.html", "nowhere.html"); },
        "the link {}/gone.html leads nowhere" },
    { "FIFO", [](const SourceFolder& s) { ::mkfifo(s.Path("pipe.html").c_str(), 0644); },
        "{}/pipe.html is a FIFO; a book holds only files and folders" },
    { "socket", [](const SourceFolder& s) { MakeSocket(s.Path("talk.sock")); },
        "{}/talk.sock is a socket; a book holds only files and folders" },
    { "device", [](const SourceFolder& s) { ::mknod(s.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)); },
        "{}/null is a device; a book holds only files and folders", false, true },
    { "link to a FIFO inside", [](const SourceFolder& s) { ::mkfifo(s.Path("pipe").c_str(), 0644); s.Link("a/p", "../pipe"); },
        "{}/a/p is a FIFO" },
};

// Each case on its own, so a case that cannot run here is reported as skipped.
class PackRefusal : public testing::TestWithParam<RefusedCase> { };

TEST_P(PackRefusal, StopsThePackNamingTheEntry)
{
    const RefusedCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root makes device nodes";
    SourceFolder source;
    OutputFolder output;
    source.Add("index.html", "<p>start</p>");
    source.Add("d6/p.html", "<p>deep</p>");
    std::string commandLine = PackCommand(source, output.Book());
    if (c.unprivileged) {
        // mkdtemp makes folders that only their owner may enter. User nobody must be able to read
        // the source and write to the output, or the pack would fail for a reason other than the
        // one under test.
        source.OpenToAll();
        ::chmod(output.Root().c_str(), 0777);
        commandLine = AsUnprivileged(commandLine);
        if (commandLine.empty())
            GTEST_SKIP() << test::NoUnprivilegedRun;
    }
    // Comes after OpenToAll, which would otherwise set the locked entries back to 0755 or 0644 and
    // leave nothing to refuse.
    c.setUp(source);
    auto result = RunCommand(commandLine);
    std::string message = c.message;
    // Each row's message must contain the braces: find would give npos without them, and replace
    // throws std::out_of_range for that position.
    message.replace(message.find("{}"), 2, source.Root());
    EXPECT_EQ(result.ExitCode, 1) << result.Err;
    EXPECT_NE(result.Err.find(message), std::string::npos) << "wanted: " << message << "\nsaid: " << result.Err;
    EXPECT_NE(result.Err.find("nothing was written; leave them out (--exclude PATH, or a line in .quireignore)"),
        std::string::npos)
        << result.Err;
    // The listing includes dot files, so this also rules out a partial book left by the refused
    // pack.
    EXPECT_TRUE(FilesIn(output.Root()).empty()) << "something was written";
}

INSTANTIATE_TEST_SUITE_P(Walk, PackRefusal, testing::ValuesIn(RefusedCases),
    [](const testing::TestParamInfo<RefusedCase>& caseInfo) {
        // A test name may hold only letters, digits and underscores, so "link to a FIFO inside"
        // becomes link_to_a_FIFO_inside. Names must also be unique, so two rows may not differ in
        // punctuation alone. The cast is needed because isalnum is undefined for negative values.
        std::string name;
        for (char c : caseInfo.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(PackWalk, LinksInsideTheFolderAreEntriesUnderTheirOwnPaths)
{
    SourceFolder source;
    OutputFolder output;
    source.Add("index.html", "<p>start</p>");
    source.Add("styles/book.css", "body {}");
    // A relative target is read from the link's own folder, so this one goes from sub up to
    // index.html. The link to styles makes the same file appear under two paths, and the absolute
    // link is accepted because it ends inside the source folder.
    source.Link("sub/alias.html", "../index.html");
    source.Link("shared", "styles");
    source.Link("top", source.Root() + "/styles/book.css");
    auto result = RunCommand(PackCommand(source, output.Book()));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(BookPaths(output.Book()),
        (std::vector<std::string> { "/index.html", "/shared/book.css", "/styles/book.css", "/sub/alias.html", "/top" }));
    EXPECT_EQ(EntryText(output.Book(), "/sub/alias.html"), "<p>start</p>");
    EXPECT_EQ(EntryText(output.Book(), "/shared/book.css"), "body {}");
    EXPECT_EQ(EntryText(output.Book(), "/top"), "body {}");
}

TEST(PackWalk, ATreeFortyFoldersDeepPacks)
{
    SourceFolder source;
    OutputFolder output;
    // Forty times f/ gives 80 characters of folders, so the entry looked up at the end has a path
    // of 86 characters.
    std::string deep;
    for (int level = 0; level < 40; ++level)
        deep += "f/";
    source.Add("index.html", "<p>top</p>");
    source.Add(deep + "p.htm", "<p>bottom</p>");
    auto result = RunCommand(PackCommand(source, output.Book()));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(EntryText(output.Book(), "/" + deep + "p.htm"), "<p>bottom</p>");
}

TEST(PackWalk, HiddenFilesBackupsAndIgnoredPatternsStayOut)
{
    SourceFolder source;
    OutputFolder output;
    for (const char* name : { "index.html", ".git/config", ".DS_Store", "notes~", "art/cover.psd", "art/keep.psd",
             "drafts/one.html", "chapters/drafts/two.html", "chapters/one.html", "todo.txt", "chapters/todo.txt" })
        source.Add(name, name);
    source.Add(".quireignore", "# pictures' sources\n*.psd\n!keep.psd\ndrafts/\n");
    struct Case {
        const char* flags;
        std::vector<std::string> packed;
    };
    const Case cases[] = {
        { "", { "/art/keep.psd", "/chapters/one.html", "/chapters/todo.txt", "/index.html", "/todo.txt" } },
        { " --exclude /todo.txt --exclude 'chapters/*.txt'", { "/art/keep.psd", "/chapters/one.html", "/index.html" } },
        { " --include-hidden",
            { "/.ds_store", "/.git/config", "/art/keep.psd", "/chapters/one.html", "/chapters/todo.txt", "/index.html",
                "/todo.txt" } },
    };
    for (const auto& c : cases) {
        // The rows write to the same book path, so from the second row on the pack needs --force.
        auto result = RunCommand(PackCommand(source, output.Book(), std::string(c.flags) + " --force"));
        ASSERT_EQ(result.ExitCode, 0) << c.flags << ": " << result.Err;
        EXPECT_EQ(BookPaths(output.Book()), c.packed) << c.flags;
    }

    auto verbose = RunCommand(PackCommand(source, output.Book(), " --force --verbose"));
    ASSERT_EQ(verbose.ExitCode, 0) << verbose.Err;
    // Packed files are shown by their book path with a leading slash, left-out ones by their path
    // in the source without it. A folder left out ends in a slash, as .git/ does.
    for (const char* line : { "packed    /chapters/one.html\n", "left out  .git/ (hidden)\n", "left out  notes~ (an editor backup)\n",
             "left out  drafts/ (.quireignore:4: drafts/)\n", "left out  art/cover.psd (.quireignore:2: *.psd)\n",
             "left out  .quireignore (read by the packer, not packed)\n" })
        EXPECT_NE(verbose.Out.find(line), std::string::npos) << line << "in\n" << verbose.Out;
}

TEST(PackWalk, ABookWrittenIntoItsSourceFolderNeverHoldsItself)
{
    SourceFolder source;
    source.Add("index.html", "<p>start</p>");
    for (const char* name : { "book.run", "book" }) {
        // In the first round the book does not exist when the pack starts. In the second the
        // finished book of the first lies in the source folder and would be an ordinary file to
        // pack if it were not recognised as the output.
        for (int round = 0; round < 2; ++round) {
            auto result = RunCommand(PackCommand(source, source.Path(name), " --force"));
            ASSERT_EQ(result.ExitCode, 0) << name << ": " << result.Err;
            auto paths = BookPaths(source.Path(name));
            EXPECT_EQ(std::count(paths.begin(), paths.end(), std::string("/") + name), 0) << name << " round " << round;
        }
        // Keeps the book of one name from lying in the source as an ordinary file while the next
        // name is tried.
        fs::remove(source.Path(name));
    }
}

struct OutputCase {
    const char* name;
    std::function<std::string(const OutputFolder&)> setUp; // gives back the -o path
    std::string flags;
    std::string message;
};

// Expects the output place to be ready already: setUp is not called here, which is why the device
// test can pass nullptr for it. Compares the target's type and the folder's listing before and
// after the refused pack.
void ExpectOutputRefused(const SourceFolder& source, const OutputFolder& output, const std::string& target, const OutputCase& c)
{
    // symlink_status looks at the link itself, where status would follow it and report the file
    // behind it. A target that does not exist has the type not_found, and must still have it
    // afterwards.
    auto before = fs::symlink_status(target).type();
    auto listing = FilesIn(output.Root());
    auto result = RunCommand(PackCommand(source, target, c.flags));
    EXPECT_EQ(result.ExitCode, 1) << c.name << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.name << ": " << result.Err;
    EXPECT_EQ(fs::symlink_status(target).type(), before) << c.name;
    EXPECT_EQ(FilesIn(output.Root()), listing) << c.name << ": the output folder changed";
    // Only the link row makes this file. Its text shows whether the pack wrote through the link.
    if (fs::is_regular_file(output.Path("victim.txt"))) {
        EXPECT_EQ(test::ReadText(output.Path("victim.txt")), "victim");
    }
}

TEST(PackOutput, ADeviceInTheBooksPlaceIsNeverReplaced)
{
    SourceFolder source;
    source.Add("index.html", "<p>start</p>");
    OutputFolder output;
    // Apart from the table below because making the node needs root: a skip here then leaves the
    // other kinds tested.
    if (::mknod(output.Book().c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "only root makes device nodes";
    ExpectOutputRefused(source, output, output.Book(),
        { "device", nullptr, " --force", "book.run is a device; a book replaces only a regular file" });
}

TEST(PackOutput, NothingButARegularFileIsReplacedAndOnlyWithForce)
{
    SourceFolder source;
    source.Add("index.html", "<p>start</p>");
    // The rows with --force show that it covers regular files and nothing else. The first row has
    // no --force, so even a regular file is kept. The last row puts a file where a folder is
    // needed and checks only the start of the message.
    const OutputCase cases[] = {
        { "existing book", [](const OutputFolder& o) { std::ofstream(o.Book()) << "old"; return o.Book(); }, "",
            "book.run already exists; give --force to replace it" },
        { "FIFO", [](const OutputFolder& o) { ::mkfifo(o.Book().c_str(), 0644); return o.Book(); }, " --force",
            "book.run is a FIFO; a book replaces only a regular file" },
        { "folder", [](const OutputFolder& o) { fs::create_directory(o.Book()); return o.Book(); }, " --force",
            "book.run is a folder; a book replaces only a regular file" },
        { "link", [](const OutputFolder& o) { o.Add("victim.txt", "victim"); fs::create_symlink("victim.txt", o.Book()); return o.Book(); },
            " --force", "book.run is a symbolic link; a book replaces only a regular file" },
        { "missing folder", [](const OutputFolder&) { return std::string("/nonexistent-dir/x.run"); }, "",
            "the output folder /nonexistent-dir does not exist" },
        { "file as folder", [](const OutputFolder& o) { o.Add("plain", "x"); return o.Path("plain/x.run"); }, "",
            "the output folder " },
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, since several rows put different things at the same book
        // path. The source is shared because no row writes to it.
        OutputFolder output;
        ExpectOutputRefused(source, output, c.setUp(output), c);
    }

    OutputFolder output;
    std::ofstream(output.Book()) << "old";
    auto forced = RunCommand(PackCommand(source, output.Book(), " --force"));
    ASSERT_EQ(forced.ExitCode, 0) << forced.Err;
    EXPECT_EQ(EntryText(output.Book(), "/index.html"), "<p>start</p>");
    // The new book is the only file left, so neither the replaced one nor a partial one remains
    // beside it.
    EXPECT_EQ(FilesIn(output.Root()), std::vector<std::string> { "book.run" });
}

TEST(PackOutput, APartFileLyingInTheWayIsNeverOpened)
{
    SourceFolder source;
    OutputFolder output;
    source.Add("index.html", "<p>start</p>");
    output.Add("victim.txt", "victim");
    ::chmod(output.Path("victim.txt").c_str(), 0600);
    // The link leads to an existing file, so a pack that simply opened book.run.part for writing
    // would empty victim.txt.
    fs::create_symlink("victim.txt", output.Book() + ".part");
    auto result = RunCommand(PackCommand(source, output.Book()));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(test::ReadText(output.Path("victim.txt")), "victim");
    struct stat info { };
    ASSERT_EQ(::stat(output.Path("victim.txt").c_str(), &info), 0);
    // chmod follows links, so making the book executable through the link would change this mode
    // even if the contents were left alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_symlink(output.Book() + ".part"));
    // Checked without following links, since a link in the book's place that leads to a regular
    // file would otherwise pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output.Book())));
    EXPECT_EQ(EntryText(output.Book(), "/index.html"), "<p>start</p>");
}

// A partial book whose pack was killed (SIGKILL leaves it) goes at the next
// pack to the same book; partial books in use, fresh ones, and files of any
// other name stay.
TEST(PackOutput, StalePartialBooksOfEarlierPacksAreRemoved)
{
    SourceFolder source;
    source.Add("index.html", "<p>start</p>");
    std::ofstream(source.Path("film.avi"));
    // 1500 MiB, or 1572864000 bytes, held as a hole that takes almost no disk space. Copying it
    // takes long enough for the test to catch the pack in the middle.
    fs::resize_file(source.Path("film.avi"), 1500u << 20);
    OutputFolder output;
    // Puts both file times an hour back. AT_SYMLINK_NOFOLLOW ages a link itself; without it
    // victim.txt would be changed and the link would stay fresh. The ASSERT ends only this lambda,
    // not the test.
    auto age = [&](const std::string& name) {
        const timespec anHourAgo[2] = { { ::time(nullptr) - 3600, 0 }, { ::time(nullptr) - 3600, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, output.Path(name).c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW), 0) << name;
    };

    // A pack killed while it writes.
    {
        // Started from a list of arguments with no timeout command around it, so the signal sent
        // below is meant for quire itself.
        test::ChildProcess pack({ Quire, "pack", source.Root(), "--viewer", "/bin/true", "-o", output.Book() });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool writing = false;
        // Polls every 5 ms until a file in the output folder passes 8 MiB, that is 8388608 bytes.
        // Waiting for size and not just for a name shows that the copy is under way. The deadline
        // of 30 seconds ends the wait if no such file appears.
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            for (const auto& item : fs::directory_iterator(output.Root()))
                writing = writing || (item.is_regular_file() && item.file_size() > (8u << 20));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(writing) << "no partial book appeared";
        pack.Stop(SIGKILL);
    }
    // The test learns the partial book's name from the listing. Exactly one file must be there:
    // SIGKILL cannot be caught, so the pack had no chance to tidy up or to finish.
    std::vector<std::string> killed = FilesIn(output.Root());
    ASSERT_EQ(killed.size(), 1u);
    // A partial book this young would be left alone, as the row written a moment ago shows.
    age(killed[0]);

    struct Other {
        const char* Name;
        bool Removed;
    };
    // The one row to be removed has a leading dot, the book's own name, eight lower-case letters
    // or digits, and .part at the very end. The rows after the locked and the fresh one each break
    // one part of that form: upper case, seven characters, another book, no leading dot, and a
    // further ending.
    const Other others[] = {
        { ".book.run.0a1b2c3d.part", true },
        { ".book.run.4e5f6g7h.part", false }, // in use: locked below
        { ".book.run.8i9j0k1l.part", false }, // written a moment ago
        { ".book.run.ABCDEFGH.part", false },
        { ".book.run.abcdefg.part", false },
        { ".other.run.abcdefgh.part", false },
        { "book.run.abcdefgh.part", false },
        { ".book.run.abcdefgh.part.keep", false },
    };
    for (const Other& other : others)
        output.Add(other.Name, "partial");
    // An old link whose name fits the form exactly. It must stay because it is not a regular file,
    // and victim.txt must stay as it is.
    fs::create_symlink("victim.txt", output.Path(".book.run.zzzzzzzz.part"));
    output.Add("victim.txt", "victim");
    for (const Other& other : others) {
        // Compared as std::string because == on two const char pointers compares addresses. The
        // row passed over keeps its present time and so stands for a pack that has only just
        // begun.
        if (std::string(other.Name) != ".book.run.8i9j0k1l.part")
            age(other.Name);
    }
    age(".book.run.zzzzzzzz.part");
    int inUse = ::open(output.Path(".book.run.4e5f6g7h.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inUse, 0);
    // The test holds this lock through its own open descriptor while the pack runs in another
    // process, just as a second running pack would. The file is also an hour old, so only the lock
    // can keep it from being removed.
    ASSERT_EQ(::flock(inUse, LOCK_EX), 0);

    // The second pack only has to clean up and succeed, so the large file is taken away to keep it
    // quick.
    fs::remove(source.Path("film.avi"));
    auto result = RunCommand(PackCommand(source, output.Book()));
    ::close(inUse);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_FALSE(fs::exists(output.Path(killed[0]))) << killed[0];
    for (const Other& other : others)
        EXPECT_EQ(fs::exists(output.Path(other.Name)), !other.Removed) << other.Name;
    EXPECT_TRUE(fs::is_symlink(output.Path(".book.run.zzzzzzzz.part")));
    EXPECT_EQ(test::ReadText(output.Path("victim.txt")), "victim");
    EXPECT_EQ(EntryText(output.Book(), "/index.html"), "<p>start</p>");
}

// Names that differ only in case become one book path: the refusal names
// both files and the --exclude that keeps each, which then packs.
TEST(PackWalk, NamesDifferingOnlyInCaseAreNamedWithTheExcludeThatKeepsEach)
{
    SourceFolder source;
    OutputFolder output;
    source.Add("index.html", "<p>start</p>");
    source.Add("docs/func.CHECK_VERSION.html", "<p>upper</p>");
    source.Add("docs/func.check_version.html", "<p>lower</p>");
    source.Add("a[1].html", "<p>one</p>");
    source.Add("A[1].html", "<p>One</p>");
    auto refused = RunCommand(PackCommand(source, output.Book()));
    EXPECT_EQ(refused.ExitCode, 1);
    // The two exclude patterns are crossed: leaving out the lower-case name keeps the upper-case
    // file, and the other way round. A mix-up would tell authors to drop the page they want.
    EXPECT_NE(refused.Err.find("docs/func.CHECK_VERSION.html and docs/func.check_version.html would both be "
                               "/docs/func.check_version.html in the book, whose paths are lower case; leave one out: "
                               "--exclude '/docs/func.check_version.html' keeps docs/func.CHECK_VERSION.html; "
                               "--exclude '/docs/func.CHECK_VERSION.html' keeps docs/func.check_version.html"),
        std::string::npos)
        << refused.Err;
    EXPECT_NE(refused.Err.find("A[1].html and a[1].html would both be /a[1].html"), std::string::npos) << refused.Err;
    EXPECT_TRUE(FilesIn(output.Root()).empty());

    // The options as suggested, given to the shell as printed.
    auto packed = RunCommand(PackCommand(source, output.Book(),
        " --exclude '/docs/func.check_version.html' --exclude '/A\\[1].html'"));
    // Patterns are matched against names as they stand on disk, so each exclude drops only one
    // file of its pair. The second needs its backslash: a bare [1] is a set that matches the
    // single character 1, so the pattern would fit /A1.html and miss A[1].html.
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    // The upper-case file is the one that was kept, yet it is found under the lower-case path.
    EXPECT_EQ(EntryText(output.Book(), "/docs/func.check_version.html"), "<p>upper</p>");
    EXPECT_EQ(EntryText(output.Book(), "/a[1].html"), "<p>one</p>");
}

TEST(PackOutput, AnUnwritableOutputFolderIsNamed)
{
    SourceFolder source;
    OutputFolder output;
    source.Add("index.html", "<p>start</p>");
    // The source is opened to others so that the output folder, set to 0555 next, is the only
    // obstacle. That mode lets a user enter and list it but not create a file, and it holds back
    // the owner too when the tests do not run as root.
    source.OpenToAll();
    ::chmod(output.Root().c_str(), 0555);
    std::string commandLine = AsUnprivileged(PackCommand(source, output.Book()));
    if (commandLine.empty())
        GTEST_SKIP() << test::NoUnprivilegedRun;
    auto result = RunCommand(commandLine);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Err.find("the output folder " + output.Root() + " is not writable"), std::string::npos) << result.Err;
    EXPECT_TRUE(FilesIn(output.Root()).empty());
}

// A large pack stopped halfway leaves no partial file behind.
TEST(PackOutput, AnInterruptedPackLeavesNothing)
{
    SourceFolder source;
    source.Add("index.html", "<p>start</p>");
    // Sparse: large to write, quick to make.
    std::ofstream(source.Path("film.avi"));
    fs::resize_file(source.Path("film.avi"), 1500u << 20);
    for (int signal : { SIGINT, SIGTERM }) {
        OutputFolder output;
        // Runs quire without a shell or timeout around it, so the status read back below belongs
        // to quire and not to a wrapper.
        test::ChildProcess pack({ Quire, "pack", source.Root(), "--viewer", "/bin/true", "-o", output.Book() });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool writing = false;
        // Waits until more than 50 MiB of the 1500 MiB are written, a thirtieth of the film, so
        // the signal comes well after the start and long before the end.
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            for (const auto& item : fs::directory_iterator(output.Root()))
                writing = writing || (item.is_regular_file() && item.file_size() > (50u << 20));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(writing) << "no partial book appeared";
        int status = pack.Stop(signal);
        // SIGINT is 2 and SIGTERM is 15 on Linux, so the expected values are 130 and 143, the way
        // a shell reports a program ended by a signal.
        EXPECT_EQ(status, 128 + signal) << "ended by the signal, as an uninterrupted program would be";
        EXPECT_TRUE(FilesIn(output.Root()).empty()) << "signal " << signal;
    }
}

TEST(PackBookFile, QuireIniGivesTheOptionsAndFlagsWin)
{
    SourceFolder source;
    OutputFolder output;
    source.Add("start.html", "<html><head><title>Ignored title</title></head></html>");
    source.Add("images/logo.jpg", "jpg");
    source.Add("quire.ini", "[book]\n# what the book looks like\ntitle = Caf\xC3\xA9 stories\nstart-page = /start.html\n"
                            "width = 900\nheight = 680\ntop = 20\nleft = d\nlogo = /images/logo.jpg\nsplash = Default\n"
                            "print = no\nescape = yes\nseed = 42\n");
    // Two keys are given both ways: width is 900 in the file and 1000 as a flag, and the title
    // differs too. The other keys come from the file alone, so the listing shows both that flags
    // win and that the rest survives beside them.
    auto result = RunCommand(Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true -o " + output.Book()
        + " --width 1000 --title Flagged");
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    auto listed = RunCommand(Quire + " list --json " + output.Book());
    for (const char* expected : { "\"seed\": 42", "\"WindowTitle\": \"Flagged\"", "\"StartPage\": \"/start.html\"",
             "\"WindowWidth\": \"1000\"", "\"WindowHeight\": \"680\"", "\"WindowTop\": \"20\"", "\"WindowLeft\": \"d\"",
             "\"LogoEntry\": \"/images/logo.jpg\"", "\"PrintFlag\": \"no\"", "\"EscapeFlag\": \"yes\"" })
        EXPECT_NE(listed.Out.find(expected), std::string::npos) << expected << " in " << listed.Out;
    // quire.ini is read for its options but is not an entry of the book.
    EXPECT_EQ(BookPaths(output.Book()), (std::vector<std::string> { "/images/logo.jpg", "/start.html" }));

    // The same folder packed without those flags must show the title from the file, so the earlier
    // flags left nothing behind. The title in the file also wins over the one in start.html.
    auto fromIni = RunCommand(Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true --force -o " + output.Book());
    ASSERT_EQ(fromIni.ExitCode, 0) << fromIni.Err;
    EXPECT_NE(RunCommand(Quire + " list --json " + output.Book()).Out.find("\"WindowTitle\": \"Caf\xC3\xA9 stories\""),
        std::string::npos);
}

TEST(PackBookFile, ABookWithoutATitleTakesTheStartPagesTitle)
{
    SourceFolder source;
    OutputFolder output;
    // Line breaks and runs of blanks shrink to one blank and the ends are trimmed, so this title
    // is stored as "Making a Quire".
    source.Add("index.html", "<html><head><title>\n  Making   a Quire\n</title></head><body></body></html>");
    auto result = RunCommand(PackCommand(source, output.Book()));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_NE(RunCommand(Quire + " list --json " + output.Book()).Out.find("\"WindowTitle\": \"Making a Quire\""),
        std::string::npos);
}

TEST(PackBookFile, BadValuesAreNamedWhereTheyWereWritten)
{
    struct Case {
        std::string ini;
        std::string flags;
        int exitCode;
        std::string message;
    };
    // A mistake in quire.ini exits 1 and is named by its key without dashes, while the same
    // mistake in a flag exits 2 and is named with them. The last row is wrong in both places: the
    // flag is the one reported, so a bad value in the file does not hide it.
    const Case cases[] = {
        { "[book]\nwidth = abc\n", "", 1, "quire.ini: width must be a positive whole number of pixels, not 'abc'" },
        { "[book]\nheight = -1\n", "", 1, "quire.ini: height must be a positive whole number" },
        { "[book]\ntop = centre\n", "", 1, "quire.ini: top must be a whole number of pixels or d" },
        { "[book]\ncolour = red\n", "", 1, "quire.ini: [book] has no key colour" },
        { "[window]\nwidth = 800\n", "", 1, "quire.ini: the group [window] means nothing to quire" },
        { "width = 800\n", "", 1, "quire.ini" },
        { "[book]\nseed = 123\n", "", 1, "quire.ini: seed must be a number from 0 to 99" },
        { "[book]\nwidth = abc\n", " --width 0", 2, "--width must be a positive whole number of pixels, not '0'" },
    };
    for (const auto& c : cases) {
        SourceFolder source;
        OutputFolder output;
        source.Add("index.html", "<p>x</p>");
        source.Add("quire.ini", c.ini);
        auto result = RunCommand(PackCommand(source, output.Book(), c.flags));
        EXPECT_EQ(result.ExitCode, c.exitCode) << c.ini << c.flags << ": " << result.Err;
        EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.ini << c.flags << ": " << result.Err;
        EXPECT_TRUE(FilesIn(output.Root()).empty());
    }
}

TEST(PackBookFile, SizesBelowTheViewersMinimumAreRaisedAndSaidSo)
{
    SourceFolder source;
    OutputFolder output;
    source.Add("index.html", "<p>x</p>");
    auto result = RunCommand(PackCommand(source, output.Book(), " --width 500 --height 100"));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_NE(result.Err.find("--width 500 will be raised to 700"), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("--height 100 will be raised to 160"), std::string::npos) << result.Err;
    // The minimum sizes themselves, 700 and 160, must pass without the warning. This catches a
    // comparison that also raises a value equal to the limit.
    auto quiet = RunCommand(PackCommand(source, output.Book(), " --force --width 700 --height 160"));
    EXPECT_EQ(quiet.Err.find("raised"), std::string::npos) << quiet.Err;
}

}
}

namespace quire {
namespace {

using test::Quire;
using test::Quoted;
using test::RunCommand;
using test::SourceFolder;

// Builds the same command line as PackCommand. The tests below pass paths inside a plain
// SourceFolder as the book.
std::string PackLine(const SourceFolder& source, const std::string& book, const std::string& more = "")
{
    return "timeout 60 " + Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true -o " + Quoted(book) + more;
}

std::vector<std::string> StoredPaths(const std::string& book)
{
    // Reachable because the unnamed namespace opened twice in one source file is a single
    // namespace.
    return BookPaths(book);
}

TEST(PackWalk, EveryRefusedEntryIsNamedInOneRun)
{
    SourceFolder source;
    SourceFolder output;
    source.Add("index.html", "<p>start</p>");
    source.Link("_static/jquery.js", "/etc/hostname");
    // From _static this climbs to /tmp/nowhere, which is outside the source folder as well as
    // absent. The absence decides the message: it leads nowhere.
    source.Link("_static/underscore.js", "../../nowhere/underscore.js");
    source.Link("loop", "loop");
    ::mkfifo(source.Path("pipe").c_str(), 0644);
    auto result = RunCommand(PackLine(source, output.Path("book")));
    EXPECT_EQ(result.ExitCode, 1);
    // The count of 4 covers two links under _static, the link to itself and the FIFO. The line
    // breaks in the expected texts show that each entry starts a line of its own. As links are
    // among the refused entries, the closing advice also offers cp -rL and --follow-links.
    for (const std::string& line : std::vector<std::string> { "4 entries cannot go into the book:",
             "\n  the link " + source.Path("_static/jquery.js") + " leads outside the source folder, to /etc/hostname\n",
             "\n  the link " + source.Path("_static/underscore.js") + " leads nowhere",
             "\n  the link " + source.Path("loop") + " goes round in a loop\n", "\n  " + source.Path("pipe") + " is a FIFO",
             "\nnothing was written; leave them out (--exclude PATH, or a line in .quireignore), copy the folder with "
             "cp -rL, or give --follow-links to pack the files the links lead to\n" })
        EXPECT_NE(result.Err.find(line), std::string::npos) << line << "\nin\n" << result.Err;
    EXPECT_TRUE(fs::is_empty(output.Root()));
}

TEST(PackWalk, ExcludedLinksAreLeftOutUnjudgedAndFollowedOnlyWhenAsked)
{
    SourceFolder outside;
    outside.Add("javascript/jquery.js", "jquery");
    outside.Add("fonts/serif.woff2", "font");
    SourceFolder source;
    SourceFolder output;
    source.Add("index.html", "<p>start</p>");
    source.Add("_static/basic.css", "body {}");
    source.Link("_static/jquery.js", outside.Path("javascript/jquery.js"));
    source.Link("_static/fonts", outside.Path("fonts"));
    source.Link("_static/gone.js", "../../nowhere.js");
    struct Case {
        std::string flags;
        std::string ignoreFile;
        std::vector<std::string> packed;
    };
    // The first two rows leave out the same three links, once by flags and once by the ignore
    // file, and the pack succeeds although two of them lead outside and one leads nowhere. The
    // pattern _static/fonts/ asks for a folder and has to fit a link that leads to one. The third
    // row still excludes gone.js, since following links cannot help one with no target.
    const Case cases[] = {
        { " --exclude _static/jquery.js --exclude _static/fonts/ --exclude gone.js", "",
            { "/_static/basic.css", "/index.html" } },
        { "", "_static/jquery.js\n_static/fonts\n*/gone.js\n", { "/_static/basic.css", "/index.html" } },
        { " --follow-links --exclude gone.js", "",
            { "/_static/basic.css", "/_static/fonts/serif.woff2", "/_static/jquery.js", "/index.html" } },
    };
    for (const auto& c : cases) {
        // Rewritten for each row, so no pattern carries over from the row before. The unnamed
        // stream is closed at the end of this statement, which puts the text on disk before the
        // pack reads it.
        std::ofstream(source.Path(".quireignore"), std::ios::trunc) << c.ignoreFile;
        auto result = RunCommand(PackLine(source, output.Path("book"), c.flags + " --force"));
        ASSERT_EQ(result.ExitCode, 0) << c.flags << c.ignoreFile << ": " << result.Err;
        EXPECT_EQ(StoredPaths(output.Path("book")), c.packed) << c.flags << c.ignoreFile;
    }
    // Holds the book of the last row, the one packed with --follow-links, so the text read here
    // came from the folder outside.
    Book book = OpenBook(output.Path("book"));
    auto jquery = ReadEntryToStream(book, static_cast<size_t>(FindEntry(book, "/_static/jquery.js")));
    EXPECT_EQ(std::string(jquery.begin(), jquery.end()), "jquery");

    // The ignore file is empty after the last row, so nothing leaves out gone.js any more.
    auto dangling = RunCommand(PackLine(source, output.Path("book"), " --follow-links --force"));
    EXPECT_EQ(dangling.ExitCode, 1);
    EXPECT_NE(dangling.Err.find("the link " + source.Path("_static/gone.js") + " leads nowhere"), std::string::npos)
        << dangling.Err;
    // The path runs through the link _static/fonts, so the new link is really made in the outside
    // folder. Following links then goes from the source to fonts, on to back, and into the source
    // again.
    source.Link("_static/fonts/back", source.Root());
    auto loop = RunCommand(PackLine(source, output.Path("book"), " --follow-links --force --exclude gone.js"));
    EXPECT_EQ(loop.ExitCode, 1);
    EXPECT_NE(loop.Err.find("goes round in a loop"), std::string::npos) << loop.Err;
}

// Reproducible builds: the same files make the same book wherever they lie.
TEST(PackReproducible, SourceDateEpochMakesTheSameBookFromTwoCopies)
{
    SourceFolder first;
    SourceFolder second;
    SourceFolder output;
    for (const SourceFolder* copy : { &first, &second }) {
        copy->Add("index.html", "<html><head><title>Same</title></head><p>same</p></html>");
        copy->Add("images/a.png", std::string(5000, 'p'));
    }
    // The two copies lie in different folders and were written at different moments, so neither
    // the path nor the file times may reach the book. The shell sets the variable for this one
    // command only.
    auto one = RunCommand("SOURCE_DATE_EPOCH=1 " + PackLine(first, output.Path("one")));
    auto two = RunCommand("SOURCE_DATE_EPOCH=1 " + PackLine(second, output.Path("two")));
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    ASSERT_EQ(two.ExitCode, 0) << two.Err;
    // Compared inside EXPECT_TRUE so that a difference does not print two whole books, as
    // EXPECT_EQ would.
    EXPECT_TRUE(test::ReadText(output.Path("one")) == test::ReadText(output.Path("two")));
    auto seeded = RunCommand("SOURCE_DATE_EPOCH=1 " + PackLine(first, output.Path("three"), " --seed 3"));
    EXPECT_NE(seeded.Out.find("seed 3"), std::string::npos) << "a given seed still wins: " << seeded.Out;
}

TEST(PackBookFile, BookPathsMayLeaveOutTheLeadingSlash)
{
    SourceFolder source;
    SourceFolder output;
    source.Add("start.html", "<p>x</p>");
    source.Add("images/logo.jpg", "jpg");
    // Both options are given without the leading slash, while the listing must show them with it,
    // in the form the book's entry paths have.
    auto result = RunCommand(PackLine(source, output.Path("book"), " --start-page start.html --logo images/logo.jpg"));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    auto listed = RunCommand(Quire + " list --json " + Quoted(output.Path("book")));
    EXPECT_NE(listed.Out.find("\"StartPage\": \"/start.html\""), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Out.find("\"LogoEntry\": \"/images/logo.jpg\""), std::string::npos) << listed.Out;
}

TEST(PackBookFile, AMissingStartPageNamesTheHtmlFilesAtTheTop)
{
    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    const Case cases[] = {
        { { "a.html", "b.htm", "c.html", "d.html", "e.html", "f.html", "sub/index.html", "notes.txt" },
            "--start-page (by default) /index.html names no file of the book; HTML files at the top of the folder: "
            "/a.html, /b.htm, /c.html, /d.html, /e.html (give one with --start-page)" },
        { { "sub/index.html" }, "/index.html names no file of the book; the folder holds no HTML file at its top" },
    };
    for (const auto& c : cases) {
        SourceFolder source;
        SourceFolder output;
        for (const auto& file : c.files)
            source.Add(file, "<p>x</p>");
        auto result = RunCommand(PackLine(source, output.Path("book")));
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_NE(result.Err.find(c.message), std::string::npos) << result.Err;
    }
}

TEST(PackBookFile, CompressedPagesAreWarnedAbout)
{
    SourceFolder source;
    SourceFolder output;
    source.Add("index.html", "<p>x</p>");
    source.Add("sources.tar.gz", "archive");
    auto quiet = RunCommand(PackLine(source, output.Path("book")));
    ASSERT_EQ(quiet.ExitCode, 0) << quiet.Err;
    // All of stderr must be empty, not just free of this warning, so any new message on an
    // ordinary pack would fail here.
    EXPECT_EQ(quiet.Err, "") << "an archive to download is no page";
    source.Add("changelog.html.gz", "gz");
    auto warned = RunCommand(PackLine(source, output.Path("book"), " --force"));
    ASSERT_EQ(warned.ExitCode, 0) << warned.Err;
    // The archive is still in the folder, so the count of 1 shows that only the compressed page is
    // counted. The pack succeeds all the same and stores the file as it is.
    EXPECT_NE(warned.Err.find("warning: 1 compressed file goes in as stored (/changelog.html.gz)"), std::string::npos)
        << warned.Err;
    EXPECT_NE(warned.Err.find("unpack them with gunzip before packing"), std::string::npos) << warned.Err;
}

}
}
