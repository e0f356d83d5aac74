/*
 * Reads options from argv one character at a time in the getopt manner. next keeps m_index on the
 * current argument and m_place on the character inside a cluster, and sets m_place back to 0
 * whenever it moves on to the following argument. An option's argument is copied into m_argument
 * and also remembered as a pointer into argv, so that blankArgument can overwrite the original
 * after next has returned. Each call to next clears both, so blankArgument only ever reaches the
 * latest argument.
 */
#include "app/KDMVozururarOptionParser.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Hux::KDMVozururar {

KDMVozururarOptionParser::KDMVozururarOptionParser(int argc, char** argv, std::string optionString,
                                                   std::ostream& errors)
    : m_argc(argc), m_argv(argv), m_optionString(std::move(optionString)), m_errors(errors) {}

void KDMVozururarOptionParser::complain(const char* format, char option) const {
    const char* program = m_argc > 0 && m_argv[0] ? m_argv[0] : "";
    // The first call with a null buffer only measures the formatted length; the second writes it
    // into a buffer one byte longer, for the terminator.
    const int size = std::snprintf(nullptr, 0, format, program, option);
    std::vector<char> text(static_cast<std::size_t>(size) + 1);
    std::snprintf(text.data(), text.size(), format, program, option);
    m_errors << text.data();
    m_errors.flush();
}

int KDMVozururarOptionParser::next() {
    m_argument.clear();
    m_argumentInVector = nullptr;
    if (m_place == 0) {
        // A lone "-" or any argument without a leading '-' ends the options and is left at
        // m_index.
        if (m_index >= m_argc || !m_argv[m_index] || m_argv[m_index][0] != '-' || m_argv[m_index][1] == '\0')
            return -1;
        if (std::strcmp(m_argv[m_index], "--") == 0) {
            ++m_index;
            return -1;
        }
        m_place = 1;
    }
    const char* current = m_argv[m_index];
    const char option = current[m_place++];
    // ':' only marks an argument in the option string, so it is never taken as an option itself.
    const std::size_t found = option == ':' ? std::string::npos : m_optionString.find(option);
    const bool atEnd = current[m_place] == '\0';
    if (found == std::string::npos) {
        if (atEnd) {
            ++m_index;
            m_place = 0;
        }
        complain(s_strIllegalOption, option);
        return '?';
    }
    // With "d:t" and "-tdfile", 't' is found at 1 with no ':' after it and returns with m_place at
    // 2; 'd' is then found at 0, followed by ':', and takes "file".
    const bool takesArgument = found + 1 < m_optionString.size() && m_optionString[found + 1] == ':';
    if (!takesArgument) {
        if (atEnd) {
            ++m_index;
            m_place = 0;
        }
        return option;
    }
    if (!atEnd) {
        m_argumentInVector = m_argv[m_index] + m_place;
    } else if (m_index + 1 < m_argc) {
        m_argumentInVector = m_argv[++m_index];
    } else {
        // A missing argument still moves past the option, so the next call goes on with the
        // following argument.
        ++m_index;
        m_place = 0;
        complain(s_strRequiresArgument, option);
        return '?';
    }
    m_argument = m_argumentInVector;
    ++m_index;
    m_place = 0;
    return option;
}

void KDMVozururarOptionParser::blankArgument() {
    if (!m_argumentInVector || m_argumentInVector[0] == '\0')
        return;
    // One visible character, as common database clients leave it, hides the length as well.
    m_argumentInVector[0] = 'x';
    // Everything after the 'x' is zeroed up to the terminator, so the argument's length in place
    // stays the same.
    std::memset(m_argumentInVector + 1, 0, std::strlen(m_argumentInVector + 1));
}

} // namespace Hux::KDMVozururar
