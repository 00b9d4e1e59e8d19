/*
 * Reads a shell's node list and triangle list from text files and refuses input that the mesh code
 * could not use. A NumberReader loads the whole file into memory and moves one position forward
 * through it; each read either advances past a number or separator, or throws with the file and
 * line. The nodes must be read first, because the triangle reader checks its indices and areas
 * against them.
 */
#include "ShellFiles.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"

#include <Eigen/Geometry>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace membrane {

namespace {

// Reads the numbers of one text file in order, knowing the line of each for messages.
class NumberReader {
public:
    // Loads the complete text, so that later reads work on memory and a failure can count lines
    // from the start.
    NumberReader(const std::string& kind_, const std::string& path_) : kind(kind_), path(path_) {
        std::error_code ignored;
        // Opening a folder as a stream can succeed on some platforms, so folders are turned away
        // first. The error_code overload does not throw: if the query itself fails, the path
        // counts as no folder and the open below decides.
        if (std::filesystem::is_directory(path, ignored))
            throw CExceptions(kind + " \"" + path + "\" is a folder, not a file");
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw CExceptions(kind + " \"" + ShownPath(path) + "\" cannot be opened");
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }

    int ReadCount(const std::string& what) {
        const int n = ReadInt(what);
        if (n < 0)
            Fail(what + " must not be negative, got " + std::to_string(n));
        return n;
    }

    // The upper bound is exclusive: with 10 nodes the indices 0 to 9 pass and 10 is refused.
    int ReadIndex(const std::string& what, int nodeCount) {
        const int i = ReadInt(what);
        if (i < 0 || i >= nodeCount)
            Fail(what + " must be a node index from 0 to " + std::to_string(nodeCount - 1) +
                 ", got " + std::to_string(i));
        return i;
    }

    // Reads into a long long first, so that a value such as 3000000000 is caught by the range test
    // and not cut down to an int. Parsing stops at the first character that is no digit: in a
    // triangle line "1.5, 2" yields 1, and ReadSeparator then refuses the point.
    int ReadInt(const std::string& what) {
        const char* end = text.data() + text.size();
        const char* start = StartNumber(what);
        // std::from_chars does not accept a leading plus sign, so it is stepped over here.
        const char* digits = start + (*start == '+' ? 1 : 0);
        long long value = 0;
        const auto result = std::from_chars(digits, end, value);
        if (result.ec != std::errc() || value < -2147483647LL || value > 2147483647LL)
            Fail("expected an integer for " + what);
        pos = size_t(result.ptr - text.data());
        return int(value);
    }

    double ReadDouble(const std::string& what) {
        const char* end = text.data() + text.size();
        const char* start = StartNumber(what);
        const char* digits = start + (*start == '+' ? 1 : 0);
        double value = 0.0;
        const auto result = std::from_chars(digits, end, value);
        // A number too large for a double also sets ec and is refused, not turned into infinity.
        if (result.ec != std::errc())
            Fail("expected a number for " + what);
        pos = size_t(result.ptr - text.data());
        return value;
    }

    // The one separator character between two numbers of a line. A character that could
    // begin a number would silently become part of the next value, so it is refused.
    void ReadSeparator(const std::string& before) {
        // Skips blanks but not line ends, so a node or triangle cannot continue on the next line
        // before its separator. In "1 -2" the minus is refused; taken as the separator, it would
        // have turned the value into 2.
        SkipBlanks();
        if (pos >= text.size() || text[pos] == '\n' || text[pos] == '\r')
            Fail("expected a separator (a comma, for example) before " + before);
        const char c = text[pos];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')
            Fail("expected a separator (a comma, for example) before " + before + ", found '" +
                 std::string(1, c) + "'");
        ++pos;
    }

    // Names the line of the current position. The readers move the position only after a
    // successful parse, so a malformed number is reported on the line where it starts.
    [[noreturn]] void Fail(const std::string& message) const {
        throw CExceptions(kind + " \"" + path + "\", line " + std::to_string(Line()) + ": " +
                          message);
    }

    const std::string kind;
    const std::string path;

private:
    void SkipBlanks() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    }
    void SkipWhitespace() {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
    const char* StartNumber(const std::string& what) {
        SkipWhitespace();
        if (pos >= text.size())
            Fail("the file ends before " + what);
        return text.data() + pos;
    }
    // Counts line feeds from the start of the text, which is affordable because only Fail calls
    // it. A carriage return before the line feed does not count twice.
    int Line() const {
        int line = 1;
        for (size_t i = 0; i < pos && i < text.size(); ++i)
            line += text[i] == '\n' ? 1 : 0;
        return line;
    }

    std::string text;
    size_t pos = 0;
};

} // namespace

ShellNodeFile ReadShellNodeFile(const std::string& path) {
    NumberReader in("Node file", path);
    ShellNodeFile file;
    const int n = in.ReadCount("the number of nodes");
    if (n < 3)
        in.Fail("a shell needs at least 3 nodes, got " + std::to_string(n));
    // This must come before the reserve below, or a mistyped count could ask for a huge block of
    // memory.
    if (n > kMaxShellNodes)
        in.Fail("the number of nodes must be at most " + std::to_string(kMaxShellNodes) + ", got " +
                std::to_string(n));
    file.nodes.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const std::string node = " of node " + std::to_string(i);
        Eigen::Vector3d p;
        p.x() = in.ReadDouble("x" + node);
        in.ReadSeparator("y" + node);
        p.y() = in.ReadDouble("y" + node);
        in.ReadSeparator("z" + node);
        p.z() = in.ReadDouble("z" + node);
        file.nodes.push_back(p);
    }
    const int top = in.ReadCount("the number of top nodes");
    // The counts of top nodes and bottom connections have no upper limit, so the lists grow only
    // with indices actually read; a count that is too large ends in the error for a file that ends
    // early. A count of 0 leaves the list empty.
    for (int i = 0; i < top; ++i)
        file.top.push_back(in.ReadIndex("top node " + std::to_string(i + 1), n));
    const int bottom = in.ReadCount("the number of bottom connections");
    for (int i = 0; i < bottom; ++i)
        file.bottomConnections.push_back(
            in.ReadIndex("bottom connection " + std::to_string(i + 1), n));
    file.bottomNode = in.ReadIndex("the bottom node", n);
    return file;
}

std::vector<std::array<int, 3>> ReadShellMeshFile(const std::string& path,
                                                  const std::vector<Eigen::Vector3d>& nodes) {
    NumberReader in("Mesh file", path);
    const int nodeCount = int(nodes.size());
    const int m = in.ReadCount("the number of triangles");
    if (m < 1)
        in.Fail("a shell needs at least one triangle");
    if (m > 2 * kMaxShellNodes)
        in.Fail("the number of triangles must be at most " + std::to_string(2 * kMaxShellNodes) +
                ", got " + std::to_string(m));
    std::vector<std::array<int, 3>> triangles(static_cast<size_t>(m));
    std::vector<char> used(nodes.size(), 0);
    for (int e = 0; e < m; ++e) {
        const std::string tri = " of triangle " + std::to_string(e);
        auto& t = triangles[size_t(e)];
        t[0] = in.ReadIndex("vertex 1" + tri, nodeCount);
        in.ReadSeparator("vertex 2" + tri);
        t[1] = in.ReadIndex("vertex 2" + tri, nodeCount);
        in.ReadSeparator("vertex 3" + tri);
        t[2] = in.ReadIndex("vertex 3" + tri, nodeCount);
        const Eigen::Vector3d& a = nodes[size_t(t[0])];
        // The length of the cross product is twice the area. Dividing out the squared edge lengths
        // makes the test below independent of the mesh size: legs of 3 and 4 at a right angle give
        // 12 against 25e-12.
        const double area = (nodes[size_t(t[1])] - a).cross(nodes[size_t(t[2])] - a).norm();
        const double scale =
            (nodes[size_t(t[1])] - a).squaredNorm() + (nodes[size_t(t[2])] - a).squaredNorm();
        // Written as a negated comparison so that coordinates that are not a number are refused
        // too.
        if (!(area > 1e-12 * scale))
            in.Fail("triangle " + std::to_string(e) + " (nodes " + std::to_string(t[0]) + ", " +
                    std::to_string(t[1]) + ", " + std::to_string(t[2]) +
                    ") has no area: its vertices coincide or lie on one line");
        for (int k : t)
            used[size_t(k)] = 1;
    }
    // Runs after all triangles, since any of them may use the node. The message carries no line,
    // because an unused node has no place in this file.
    for (int i = 0; i < nodeCount; ++i)
        if (!used[size_t(i)])
            throw CExceptions(in.kind + " \"" + path + "\": node " + std::to_string(i) +
                              " belongs to no triangle, so it has no mass");
    return triangles;
}

} // namespace membrane
