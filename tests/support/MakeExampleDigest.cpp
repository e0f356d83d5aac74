// Writes an example DCP Digest for the demo and the benchmark: N compositions of M content keys each.
//
// usage: make_example_digest <file.dcpdig> [--compositions N] [--keys M]
#include "tests/support/DigestBuilder.h"

#include <charconv>
#include <iostream>
#include <string>

namespace {

const char* const s_usage = "usage: make_example_digest <file.dcpdig> [--compositions N] [--keys M]\n";

int refuse(const std::string& reason) {
    std::cerr << reason << "\n" << s_usage;
    return 1;
}

// A count of 1 or more, the whole text.
bool readCount(const std::string& text, int* count) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *count);
    return error == std::errc() && end == text.data() + text.size() && *count > 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << s_usage;
        return 0;
    }
    if (argc < 2)
        return refuse("No file given.");
    // An option in the file's place would become a file of that name.
    if (argv[1][0] == '-')
        return refuse(std::string("The first argument is the file, not an option: ") + argv[1] +
                      " (a file whose name starts with '-' is given as ./" + argv[1] + ").");
    int compositions = 2;
    int keys = 3;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : std::string();
        int* count = option == "--compositions" ? &compositions : option == "--keys" ? &keys : nullptr;
        if (!count)
            return refuse("Unknown option: " + option);
        if (!readCount(value, count))
            return refuse(option + " takes a number of 1 or more, not \"" + value + "\".");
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
