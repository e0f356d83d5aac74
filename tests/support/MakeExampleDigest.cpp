// Writes an example DCP Digest for the demo and the benchmark: N compositions of M content keys each.
//
// usage: make_example_digest <file.dcpdig> [--compositions N] [--keys M]
#include "tests/support/DigestBuilder.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_example_digest <file.dcpdig> [--compositions N] [--keys M]\n";
        return 1;
    }
    int compositions = 2;
    int keys = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--compositions")
            compositions = std::stoi(argv[i + 1]);
        else if (option == "--keys")
            keys = std::stoi(argv[i + 1]);
        else {
            std::cerr << "unknown option " << option << "\n";
            return 1;
        }
    }
    try {
        TestSupport::DigestBuilder(compositions, keys).write(argv[1]);
        std::cout << "Example digest written to \"" << argv[1] << "\": " << compositions
                  << " composition(s) of " << keys << " key(s)." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
