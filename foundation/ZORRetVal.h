#pragma once

#include <cstdint>
#include <string>

namespace Hux {

// The outcome of a check: code 0 success, negative failure, positive a non-failing note
// (1 a warning, 3 cancelled).
class ZORRetVal {
public:
    ZORRetVal(std::int32_t code = 0, std::string message = {}, std::string detail = {})
        : m_code(code), m_message(std::move(message)), m_detail(std::move(detail)) {}

    std::int32_t getCode() const { return m_code; }
    const std::string& getMessage() const { return m_message; }
    const std::string& getDetail() const { return m_detail; }

    bool isError() const { return m_code < 0; }
    bool isOk() const { return m_code >= 0; }

    bool operator==(int code) const { return m_code == code; }

    static ZORRetVal success() { return ZORRetVal(0, "True."); }

private:
    std::int32_t m_code;
    std::string m_message;
    std::string m_detail;
};

} // namespace Hux
