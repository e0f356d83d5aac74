#pragma once

// The arguments of the example makers: the first names what they make, options follow. "--help" or
// "-h" answers with the usage; an option in the first place is refused, as it would otherwise become a
// file or folder of that name.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>

namespace TestSupport::ExampleMaker {

inline bool asksForHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

inline int refuse(const char* usage, const std::string& reason) {
    std::cerr << reason << "\n" << usage;
    return 1;
}

// The exit code where the maker ends at once (usage shown, or the first argument refused); nothing
// where it goes on. `what` names the first argument: "file" or "folder".
inline std::optional<int> checkFirst(int argc, char** argv, const char* usage, const std::string& what) {
    if (argc >= 2 && asksForHelp(argv[1])) {
        std::cout << usage;
        return 0;
    }
    if (argc < 2)
        return refuse(usage, "No " + what + " given.");
    if (argv[1][0] == '-')
        return refuse(usage, "The first argument is the " + what + ", not an option: " + argv[1] + " (a " +
                                 what + " whose name starts with '-' is given as ./" + argv[1] + ").");
    return std::nullopt;
}

// A count of at least `least`, the whole text a number.
inline bool readCount(const std::string& text, int least, int* count) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least)
        return false;
    *count = value;
    return true;
}

} // namespace TestSupport::ExampleMaker
