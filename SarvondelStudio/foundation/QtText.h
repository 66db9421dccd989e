#pragma once
// Our texts are UTF-8 in std::string; Qt's are QString. One conversion for every view.
#include <QString>

#include <string_view>

namespace dorv {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace dorv
