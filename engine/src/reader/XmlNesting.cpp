/*
 * Measures how deeply elements are nested in a text in one forward pass, without building a tree.
 * LineBeyondDepth puts a Scanner over the text; its loop jumps from one "<" to the next, tests
 * which construct begins there and moves the cursor past the whole of it, so markup inside
 * comments, CDATA and quoted values is not counted. Position and line number change together in
 * Skip, which the other skipping methods go through.
 */
#include "XmlNesting.h"

#include <algorithm>
#include <cstring>

namespace {

bool StartsElementName(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c > 126;
}

class Scanner {
public:
    explicit Scanner(const std::string& text_) : text(text_) {}

    int LineBeyond(int maxDepth) {
        int depth = 0;
        while (pos < text.size()) {
            const size_t open = text.find('<', pos);
            if (open == std::string::npos)
                break;
            Skip(open);
            // The two longer tokens are tested before "<!", which is a prefix of both; otherwise a
            // comment would end at the first ">" inside it.
            if (At("<!--")) {
                SkipPast("-->");
            } else if (At("<![CDATA[")) {
                SkipPast("]]>");
            } else if (At("<?")) {
                SkipPast("?>");
            } else if (At("<!")) {
                SkipPast(">");
            } else if (At("</")) {
                SkipPast(">");
                // Held at 0, so a stray closing tag gives later elements no extra level.
                depth = std::max(0, depth - 1);
            } else if (pos + 1 < text.size() &&
                       StartsElementName(static_cast<unsigned char>(text[pos + 1]))) {
                // Saved first because SkipTag moves line past a tag that spans several lines.
                const int tagLine = line;
                // With maxDepth 1, "<a><b/></a>" stays within the limit, while "<a><b>" reaches 2.
                if (!SkipTag())
                    ++depth;
                if (depth > maxDepth)
                    return tagLine;
            } else {
                Skip(pos + 1);
            }
        }
        return 0;
    }

private:
    bool At(const char* token) const { return text.compare(pos, std::strlen(token), token) == 0; }

    // Moves to position to, counting the line ends passed.
    void Skip(size_t to) {
        to = std::min(to, text.size());
        line += static_cast<int>(std::count(text.begin() + static_cast<long>(pos),
                                            text.begin() + static_cast<long>(to), '\n'));
        pos = to;
    }

    void SkipPast(const char* token) {
        const size_t end = text.find(token, pos);
        Skip(end == std::string::npos ? text.size() : end + std::strlen(token));
    }

    // Skips an opening tag up to its ">"; true when it closes itself ("/>").
    bool SkipTag() {
        size_t i = pos + 1;
        while (i < text.size() && text[i] != '>') {
            if (text[i] == '"' || text[i] == '\'') {
                const size_t close = text.find(text[i], i + 1);
                // An unclosed quote takes the rest of the text with it.
                i = close == std::string::npos ? text.size() : close + 1;
            } else {
                ++i;
            }
        }
        const bool selfClosing = i < text.size() && i > pos && text[i - 1] == '/';
        Skip(i + 1);
        return selfClosing;
    }

    // Held by reference, so the text must outlive the scanner.
    const std::string& text;
    size_t pos = 0;
    int line = 1;
};

} // namespace

int XmlNesting::LineBeyondDepth(const std::string& text, int maxDepth) {
    return Scanner(text).LineBeyond(maxDepth);
}
