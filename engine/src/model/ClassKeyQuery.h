#pragma once

#include "SimObject.h"

#include <cstddef>
#include <string>
#include <vector>

// The class keys a model library lists when its factory is asked (ClassKeyList.h), in the
// library's order; empty when the library does not answer the question.
std::vector<std::string> ListClassKeys(GetSimObjectFn factory);

// The count keys nearest to key, nearest first: fewest single-character edits (insert,
// delete, replace), letters compared without case; among equals the earlier in keys.
std::vector<std::string> NearestClassKeys(const std::string& key,
                                          const std::vector<std::string>& keys, size_t count);
