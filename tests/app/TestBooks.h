#pragma once

// Books made for the tests with the real archive writer, and the pictures
// they carry, made here with the real encoders.

#include "BookWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quire::testing {

struct Colour {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
};

struct TestBook {
    // Option name -> text, as the book's options record holds them.
    std::map<std::string, std::string> Options;
    std::vector<PackEntry> Entries;
};

// A book with a start page and the options a plain run needs: 800 x 600 at
// (10, 20), title "Test Book", no splash.
TestBook PlainTestBook();

// Writes the book into the tests' own temporary folder; gives back its path.
std::string WriteTestBook(const TestBook&);

// A folder of the tests' own, removed when the test program ends.
std::string TestFolder();

// Whether the built viewer is small enough to be the front of a book, as it is
// in every book a reader gets. A sanitized viewer is many times too large for
// the archive window: its tests pack books in front of a small stand-in and
// have the viewer open them as a named book instead of its own file.
bool ViewerFrontsBooks();
// The file `quire pack --viewer` puts in front of the tests' books: the real
// viewer where it fits, else the stand-in.
std::string BookFront();

// How a book is started as a program of its own: the book itself where the
// viewer fronts it, else the viewer with the book named as its argument.
struct BookCommand {
    std::string Program;
    std::vector<std::string> Arguments;
    std::map<std::string, std::string> Environment;
};
BookCommand CommandToRun(const std::string& book);

// Writes the files (book path -> content) into a folder and makes a book of
// them with the real `quire pack` in front of the book front above, with the
// options given as the packer's arguments; gives back the book's path.
// Throws with the packer's output when it refuses.
std::string PackTestBook(const std::map<std::string, std::string>& files, const std::vector<std::string>& packOptions);
// The same for a folder of files as it is.
std::string PackFolder(const std::string& folder, const std::vector<std::string>& packOptions);

// The titles `quire search --json` lists for the words in the book, best
// first; a page without a title by its path.
std::vector<std::string> SearchCommandTitles(const std::string& book, const std::string& words);

std::vector<uint8_t> EncodeJpeg(int width, int height, Colour, int quality = 90);
// A picture of random pixels, which compresses badly: a large entry from a small picture.
std::vector<uint8_t> EncodeNoiseJpeg(int width, int height);
std::vector<uint8_t> EncodeIcon(int size, Colour);

std::vector<uint8_t> Bytes(const std::string& text);

}
