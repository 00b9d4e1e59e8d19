/*
 * Asks a model library for its class keys and ranks keys by their likeness to a given one.
 * ListClassKeys puts a reserved question to the factory and splits the name of the answering
 * object into lines; NearestClassKeys sorts by edit distance.
 */
#include "ClassKeyQuery.h"

#include "ClassKeyList.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <numeric>
#include <sstream>

namespace {

// Levenshtein distance, one row at a time.
size_t EditDistance(const std::string& a, const std::string& b) {
    // tolower is undefined for negative values, hence the cast for characters beyond ASCII.
    auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    std::vector<size_t> row(b.size() + 1);
    // Making the first j letters of b from nothing takes j inserts.
    std::iota(row.begin(), row.end(), size_t(0));
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which row[j - 1] no longer holds. For "ab" and
        // "b" the row goes 0 1, then 1 1, then 2 1: distance 1.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const size_t replace = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, replace});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::vector<std::string> ListClassKeys(GetSimObjectFn factory) {
    // The answer never runs and needs no creator; it is deleted by the library's own code.
    std::unique_ptr<SimObject> answer(
        factory(std::string(classkeys::kQuestion), std::string(), nullptr));
    std::vector<std::string> keys;
    if (!answer)
        return keys;
    std::istringstream lines(answer->GetName());
    std::string key;
    while (std::getline(lines, key))
        if (!key.empty())
            keys.push_back(key);
    return keys;
}

std::vector<std::string> NearestClassKeys(const std::string& key,
                                          const std::vector<std::string>& keys, size_t count) {
    std::vector<std::pair<size_t, size_t>> ranked; // distance, index
    for (size_t i = 0; i < keys.size(); ++i)
        ranked.emplace_back(EditDistance(key, keys[i]), i);
    // Pairs compare by distance, then by index, which settles ties.
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> nearest;
    for (size_t i = 0; i < ranked.size() && i < count; ++i)
        nearest.push_back(keys[ranked[i].second]);
    return nearest;
}
