/*
 * Implements the adapter's display label and a character-by-character dotted-quad check.
 */
#include "DorvCore/util/NetworkAdapterInfo.h"

namespace dorv {

std::string NetworkAdapterInfo::label() const {
    std::string text = name + " · " + address;
    if (!hasGateway)
        text += " · sem gateway";
    return text;
}

bool NetworkAdapterInfo::isIPv4(std::optional<std::string_view> text) {
    if (!text || text->empty())
        return false;
    int pieces = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text->find('.', start);
        const std::string_view piece = text->substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (++pieces > 4 || piece.empty() || piece.size() > 3)
            return false;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // Stopping short of four pieces, as in "10.0.0", also fails.
    return pieces == 4;
}

} // namespace dorv
