// Writes an example DCP Digest for the demo and the benchmark: N compositions of M content keys each.
//
// usage: make_example_digest <file.dcpdig> [--compositions N] [--keys M]
#include "tests/support/DigestBuilder.h"
#include "tests/support/ExampleMakerArguments.h"

#include <iostream>
#include <string>

namespace {

const char* const s_usage = "usage: make_example_digest <file.dcpdig> [--compositions N] [--keys M]\n";

} // namespace

int main(int argc, char** argv) {
    using namespace TestSupport::ExampleMaker;
    // The first argument must be the output file; when the check yields an exit code, main returns
    // it.
    if (const std::optional<int> end = checkFirst(argc, argv, s_usage, "file"))
        return *end;
    int compositions = 2;
    int keys = 3;
    // Options are read in option-value pairs. A missing value becomes an empty string, which fails
    // the count check, so a trailing "--keys" is refused.
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : std::string();
        // A repeated option overwrites the earlier value.
        int* count = option == "--compositions" ? &compositions : option == "--keys" ? &keys : nullptr;
        if (!count)
            return refuse(s_usage, "Unknown option: " + option);
        // Both counts must be at least 1.
        if (!readCount(value, 1, count))
            return refuse(s_usage, option + " takes a number of 1 or more, not \"" + value + "\".");
    }
    try {
        // Any failure to build or write the digest is thrown and then reported on stderr with exit
        // code 1.
        TestSupport::DigestBuilder(compositions, keys).write(argv[1]);
        std::cout << "Example digest written to \"" << argv[1] << "\": " << compositions
                  << " composition(s) of " << keys << " key(s)." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
