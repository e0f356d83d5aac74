#pragma once

#include "foundation/ZORContentKey.h"
#include "foundation/ZORRetVal.h"
#include "kdm/DCSContentKeyMap.h"

#include <string>
#include <vector>

namespace ZAzuvUdi {

// What the generation run asks of every source of content keys (a DCP Digest or a distribution KDM).
class DCSIKeySource {
public:
    // The failure of a look-up without a key id or without a place for the result.
    static constexpr const char* s_strInvalidArgument = "Invalid argument";

    virtual ~DCSIKeySource() = default;

    virtual const std::string& getTitle() const = 0;
    virtual const std::string& getFileName() const = 0;
    virtual std::string getFileSuffix() const = 0;
    // The key stays owned by the source.
    virtual bool tryFindKey(const std::string& keyId, const Hux::Tools::ZORContentKey** key) const = 0;
    virtual const DCSContentKeyMap& getKeyMap(const std::string& cplId) const = 0;
    virtual const std::vector<std::string>& getCompositionUUIDList() const = 0;
    virtual bool isInterOpMode() const = 0;
    virtual Hux::ZORRetVal isValid() const = 0;
    virtual std::string getContentTitle(const std::string& cplId) const = 0;

protected:
    DCSIKeySource() = default;
    DCSIKeySource(const DCSIKeySource&) = default;
    DCSIKeySource& operator=(const DCSIKeySource&) = default;

    // The failure of loading a source from a file that is not there.
    static std::string fileDoesNotExistMessage(const std::string& absolutePath) {
        return "File \"" + absolutePath + "\" does not exist";
    }
};

} // namespace ZAzuvUdi
