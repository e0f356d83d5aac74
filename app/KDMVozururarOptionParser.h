#pragma once

#include <ostream>
#include <string>

namespace Hux::KDMVozururar {

// The classic getopt: options end at the first argument that is not an option or at "--" (no
// reordering, unlike glibc's), arguments come attached ("-dfile") or as the next argument, and the
// two complaints name the program path.
class KDMVozururarOptionParser {
public:
    KDMVozururarOptionParser(int argc, char** argv, std::string optionString, std::ostream& errors);

    // The next option character; '?' after a complaint; -1 when the options have ended.
    int next();
    // The current option's argument (empty when it takes none).
    const std::string& argument() const { return m_argument; }
    // The index of the first argument not yet read.
    int index() const { return m_index; }
    // Overwrites the current option's argument in the argument vector, so that the process list no
    // longer shows it; the copy in argument() stays.
    void blankArgument();

    static constexpr const char* s_strIllegalOption = "%s: illegal option -- %c\n";
    static constexpr const char* s_strRequiresArgument = "%s: option requires an argument -- %c\n";

private:
    void complain(const char* format, char option) const;

    int m_argc;
    char** m_argv;
    std::string m_optionString;
    std::ostream& m_errors;
    int m_index = 1;
    int m_place = 0; // position inside a cluster such as "-tl"; 0 between arguments
    std::string m_argument;
    char* m_argumentInVector = nullptr;
};

} // namespace Hux::KDMVozururar
