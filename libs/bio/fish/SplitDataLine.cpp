/*
 * Cuts fields off the front of the text one by one, until the remainder is empty or holds no
 * delimiter.
 */
#include "SplitDataLine.h"

#include <stdexcept>

std::vector<std::string> SplitDataLine(std::string text, std::string delimiters) {
    std::vector<std::string> fields;
    std::string rest = std::move(text);
    while (!rest.empty()) {
        const size_t at = delimiters.empty() ? std::string::npos : rest.find_first_of(delimiters);
        if (at == std::string::npos) {
            fields.push_back(rest);
            break;
        }
        fields.push_back(rest.substr(0, at));
        // With ", " the text "a b" gives only "a": the blank matches and b is skipped as well.
        if (at + delimiters.size() > rest.size())
            throw std::out_of_range("SplitDataLine: the delimiter \"" + delimiters +
                                    "\" runs past the end of \"" + rest + "\"");
        rest = rest.substr(at + delimiters.size());
    }
    return fields;
}
