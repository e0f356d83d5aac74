/*
 * Declares the exception family: ZORException keeps its message and returns it from what(). Two
 * subclasses mark a failed decryption and a start the user gave up. throwErrorAs writes the
 * message to standard error before throwing it.
 */
#pragma once

#include <exception>
#include <string>

namespace Hux {

class ZORException : public std::exception {
public:
    explicit ZORException(const std::string& message) : m_message(message) {}
    ZORException(const ZORException&) = default;
    ZORException& operator=(const ZORException&) = default;
    ~ZORException() override = default;

    // The pointer lasts only as long as this exception.
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class ZORDecryptionException : public ZORException {
public:
    explicit ZORDecryptionException(const std::string& message) : ZORException(message) {}
};

class ZORAbortedByUserException : public ZORException {
public:
    explicit ZORAbortedByUserException(const std::string& message) : ZORException(message) {}
};

// Writes the message to standard error, then throws it: the system's one way of giving up.
[[noreturn]] void throwError(const std::string& message);

template <typename E> [[noreturn]] void throwErrorAs(const std::string& message);

} // namespace Hux

#include <iostream>

// Any E must be constructible from a std::string; std::endl flushes the message before the throw.
template <typename E> [[noreturn]] void Hux::throwErrorAs(const std::string& message) {
    std::cerr << message << std::endl;
    throw E(message);
}
