// The front of a compact book: a small program that carries the viewer
// compressed behind it. Started, it unpacks the viewer into memory and runs
// it on its own file, which the viewer then reads as a named book. It uses
// the C library and liblzma only, so that it costs a book a few kilobytes.

#include "BookTypeNote.h"
#include "ViewerPayload.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <lzma.h>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

extern char** environ;

namespace {

// The book's name in every message: the file itself where the system says,
// else the name it was started by.
char g_book[4096];

[[noreturn]] void Fail(const char* problem, const char* detail = nullptr)
{
    if (detail)
        fprintf(stderr, "cannot start the book %s: %s: %s\n", g_book, problem, detail);
    else
        fprintf(stderr, "cannot start the book %s: %s\n", g_book, problem);
    exit(1);
}

[[noreturn]] void FailDamaged(const char* what)
{
    fprintf(stderr, "cannot start the book %s: the viewer it carries is damaged (%s); the file is incomplete or "
                    "was changed since it was made\n",
        g_book, what);
    exit(1);
}

bool ReadAt(int fd, void* into, size_t count, uint64_t at)
{
    auto* bytes = static_cast<unsigned char*>(into);
    while (count > 0) {
        ssize_t n = pread(fd, bytes, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Where this program's own ELF file ends: its section table comes last.
uint64_t OwnFileEnd(int fd, uint64_t fileSize)
{
    ElfW(Ehdr) header;
    if (fileSize < sizeof header || !ReadAt(fd, &header, sizeof header, 0))
        FailDamaged("its launcher's ELF header cannot be read");
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shoff == 0 || header.e_shentsize == 0)
        FailDamaged("its launcher's ELF header is not one");
    uint64_t table = uint64_t { header.e_shnum } * header.e_shentsize;
    if (header.e_shoff > fileSize || table > fileSize - header.e_shoff)
        FailDamaged("its launcher's section table lies past the end of the file");
    return header.e_shoff + table;
}

struct Viewer {
    unsigned char* Bytes = nullptr;
    size_t Size = 0;
};

// The viewer, unpacked from the payload behind this program's own file.
Viewer Unpack(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        Fail("cannot read its own file", strerror(errno));
    uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    uint64_t at = OwnFileEnd(fd, fileSize);

    unsigned char header[quire::PayloadHeaderSize];
    if (fileSize - at < sizeof header || !ReadAt(fd, header, sizeof header, at))
        FailDamaged("the file ends before the viewer's header");
    if (memcmp(header, quire::PayloadMagic, sizeof quire::PayloadMagic) != 0)
        FailDamaged("no viewer header follows the launcher");
    uint64_t storedSize = quire::LoadLittleEndian64(header + 8);
    uint64_t viewerSize = quire::LoadLittleEndian64(header + 16);
    at += sizeof header;
    if (viewerSize == 0 || viewerSize > quire::MaxPayloadViewerBytes)
        FailDamaged("the header gives the viewer an impossible size");
    if (storedSize == 0 || storedSize > quire::MaxPayloadStoredBytes(viewerSize))
        FailDamaged("the header gives the compressed viewer an impossible size");
    if (storedSize > fileSize - at)
        FailDamaged("the file ends inside the compressed viewer");

    auto* stored = static_cast<unsigned char*>(malloc(static_cast<size_t>(storedSize)));
    Viewer viewer;
    viewer.Size = static_cast<size_t>(viewerSize);
    viewer.Bytes = static_cast<unsigned char*>(malloc(viewer.Size));
    if (!stored || !viewer.Bytes)
        Fail("not enough memory to unpack its viewer");
    if (!ReadAt(fd, stored, static_cast<size_t>(storedSize), at))
        FailDamaged("the compressed viewer cannot be read");

    // One xz stream of exactly the stored length, giving exactly the
    // viewer's size; its check catches damage. The packer sets a dictionary
    // no larger than the viewer: a stream asking for far more is damaged.
    uint64_t memoryLimit = 2 * viewerSize + (uint64_t { 16 } << 20);
    size_t storedAt = 0;
    size_t got = 0;
    lzma_ret result = lzma_stream_buffer_decode(&memoryLimit, LZMA_TELL_NO_CHECK, nullptr, stored, &storedAt,
        static_cast<size_t>(storedSize), viewer.Bytes, &got, viewer.Size);
    if (result == LZMA_BUF_ERROR)
        FailDamaged("the viewer is longer than its header says");
    if (result == LZMA_NO_CHECK)
        FailDamaged("the compressed viewer carries no check");
    if (result == LZMA_DATA_ERROR)
        FailDamaged("its bytes fail their check or are cut short");
    if (result == LZMA_FORMAT_ERROR || result == LZMA_OPTIONS_ERROR)
        FailDamaged("the compressed viewer is no xz stream this launcher reads");
    if (result == LZMA_MEMLIMIT_ERROR)
        FailDamaged("the compressed viewer asks for too large a dictionary");
    if (result != LZMA_OK)
        FailDamaged("the compressed viewer cannot be unpacked");
    if (storedAt != storedSize)
        FailDamaged("the compressed viewer's length is wrong");
    if (got != viewer.Size)
        FailDamaged("the viewer is shorter than its header says");
    free(stored);
    return viewer;
}

// Runs the viewer from memory, where the system allows it. Gives back the
// reason when it does not.
int RunFromMemory(const Viewer& viewer, char** argv)
{
    int fd = memfd_create("quire-viewer", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    // Kernels before 6.3 know no MFD_EXEC; their memory files are executable.
    if (fd < 0 && errno == EINVAL)
        fd = memfd_create("quire-viewer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return errno;
    if (!WriteAll(fd, viewer.Bytes, viewer.Size)) {
        int error = errno;
        close(fd);
        return error;
    }
    // Sealed, the viewer cannot be changed under the running program.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    fexecve(fd, argv, environ);
    int error = errno;
    close(fd);
    return error;
}

// Runs the viewer from a file no one else can see, in the folder given,
// where memory files may not run. Gives back the reason when it cannot.
int RunFromFolder(const char* folder, const Viewer& viewer, char** argv)
{
    int error = 0;
    int reader = -1;
    int writer = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0700);
    if (writer >= 0) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", writer);
        reader = open(link, O_RDONLY | O_CLOEXEC);
        error = reader < 0 ? errno : 0;
    } else {
        // A file system without unnamed files: a named one, gone from its folder at once.
        char name[4096];
        if (snprintf(name, sizeof name, "%s/.quire-viewer-XXXXXX", folder) >= static_cast<int>(sizeof name))
            return ENAMETOOLONG;
        writer = mkostemp(name, O_CLOEXEC);
        if (writer < 0)
            return errno;
        if (fchmod(writer, 0700) == 0)
            reader = open(name, O_RDONLY | O_CLOEXEC);
        error = reader < 0 ? errno : 0;
        unlink(name);
    }
    if (error == 0 && !WriteAll(writer, viewer.Bytes, viewer.Size))
        error = errno ? errno : EIO;
    close(writer);
    // The system runs no file that is open for writing: only the reader stays.
    if (error == 0) {
        fexecve(reader, argv, environ);
        error = errno;
    }
    if (reader >= 0)
        close(reader);
    return error;
}

}

// Started with no arguments, the book opens itself: the viewer is given the
// book's own file as the descriptor this program leaves open. With
// arguments the viewer takes them as it always does.
int main(int argc, char** argv)
{
    const char* self = argc > 0 && argv[0] ? argv[0] : "quire-book";
    ssize_t length = readlink("/proc/self/exe", g_book, sizeof g_book - 1);
    if (length > 0)
        g_book[length] = '\0';
    else
        snprintf(g_book, sizeof g_book, "%s", self);

    bool ownBook = argc <= 1;
    int fd = open("/proc/self/exe", ownBook ? O_RDONLY : O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot read its own file", strerror(errno));
    Viewer viewer = Unpack(fd);

    char bookPath[64];
    snprintf(bookPath, sizeof bookPath, "/proc/self/fd/%d", fd);
    char* ownArguments[] = { const_cast<char*>(self), const_cast<char*>("--"), bookPath, nullptr };
    char** arguments = ownBook ? ownArguments : argv;

    int memoryError = RunFromMemory(viewer, arguments);
    char reasons[1024];
    int written = snprintf(reasons, sizeof reasons, "from memory: %s", strerror(memoryError));
    const char* runtimeFolder = getenv("XDG_RUNTIME_DIR");
    const char* folders[] = { runtimeFolder && runtimeFolder[0] == '/' ? runtimeFolder : nullptr, "/tmp" };
    for (const char* folder : folders) {
        if (!folder)
            continue;
        int error = RunFromFolder(folder, viewer, arguments);
        if (written >= 0 && static_cast<size_t>(written) < sizeof reasons)
            written += snprintf(reasons + written, sizeof reasons - static_cast<size_t>(written), "; in %s: %s",
                folder, strerror(error));
    }
    Fail("the system does not let it run its viewer", reasons);
}
