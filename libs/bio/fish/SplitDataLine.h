#pragma once

#include <string>
#include <vector>

// The field splitter of the fish-farm library's data files. The text is cut at the first
// character that matches any character of delimiters; the length of the delimiter string is
// then skipped, whatever those characters are, and a skip past the end of the text throws
// std::out_of_range. An empty text gives no fields, a trailing delimiter no empty field.
std::vector<std::string> SplitDataLine(std::string text, std::string delimiters);
