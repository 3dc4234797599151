#!/bin/sh
# Goes in front of a book's archive when Quire is built without its viewer
# (QUIRE_BUILD_VIEWER=OFF) or with the sanitizers (QUIRE_SANITIZE=ON): the
# book can still be packed, listed and served, and running it says why no
# window opens. The shell stops reading at "exit", before the archive that
# follows this script in the book.
echo "$0 was packed without the Quire viewer; read it in a web browser with: quire serve $0" >&2
exit 1
