/*
 * Opens a command's book and refuses a file in which no archive was found.
 */
#include "GivenBook.h"

#include "BookError.h"

namespace quire {

Book OpenGivenBook(const std::string& path)
{
    Book book = OpenBook(path);
    if (!book.ArchiveFound)
        throw BookError(path + " is not a Quire book: it holds no book archive");
    return book;
}

}
