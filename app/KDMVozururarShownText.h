#pragma once

// Outside texts as the engine's reports show them: escaped, so that no file name, title or
// annotation can start a report line of its own or reorder the line it stands in.
#include "foundation/ZORString.h"

#include <QFileInfo>
#include <QString>
#include <string>

namespace Hux::KDMVozururar {

inline std::string shown(const std::string& text) {
    return ZORString::printableName(text);
}

// A lower layer's message that quotes the file (as given or as its absolute path), with the file's
// name shown as above. A message that shows it so already is left as it is: a name that ends in a
// backslash is the start of its own escaped form, which a second escape would spoil.
inline std::string withShownName(std::string message, const std::string& file) {
    const std::string absolute = QFileInfo(QString::fromStdString(file)).absoluteFilePath().toStdString();
    for (const std::string& raw : {absolute, file}) {
        const std::string escaped = shown(raw);
        if (raw.empty() || escaped == raw || message.find(escaped) != std::string::npos)
            continue;
        for (std::size_t at = message.find(raw); at != std::string::npos;
             at = message.find(raw, at + escaped.size()))
            message.replace(at, raw.size(), escaped);
    }
    return message;
}

} // namespace Hux::KDMVozururar
