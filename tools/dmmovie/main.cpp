// dmmovie: the generator of the demo's movies.
//   dmmovie build SOURCE MOVIE   draws and encodes the movie the source
//                                describes (tools/moviewriter/movie_writer.h)
// A fault in the source ends with "SOURCE: line N: reason" and exit code 1;
// wrong usage with exit code 2. The same source always gives the same bytes.
#include <cstdio>
#include <string>

#include "moviewriter/movie_writer.h"
#include "platform/file.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "build") {
        std::fputs("usage: dmmovie build SOURCE MOVIE\n", stderr);
        return 2;
    }
    std::string text;
    if (!platform::ReadWholeFile(argv[2], text)) {
        std::fprintf(stderr, "dmmovie: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string error;
    if (!moviewriter::BuildMovie(text, argv[3], error)) {
        std::fprintf(stderr, "dmmovie: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
