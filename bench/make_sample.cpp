// make_sample [NOTES]: writes the sample notes document (10000 notes unless
// told) to standard output, for benchmarks that need it as a file.
#include "sample_document.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (notes < 0) {
        std::fputs("usage: make_sample [NOTES]\n", stderr);
        return 2;
    }
    const std::string document = orvenda::bench::sample_document(notes);
    if (std::fwrite(document.data(), 1, document.size(), stdout) != document.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
