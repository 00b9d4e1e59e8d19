/*
 * Converts matrix text to numbers in two stages: the text is normalised so that white space
 * separates rows only, then each row is cut at its commas. The column count comes from the commas,
 * not from the cells found, so an empty cell still counts. ReadMatrixParameter wraps the parser
 * and turns bad numbers into parameter errors.
 */
#include "ParseMatrixText.h"

#include "ISimObjectCreator.h"
#include "StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace baselib {

namespace {

bool IsSpace(char c) {
    // The cast is needed because isspace is undefined for negative values, which a plain char can
    // hold.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The non-empty pieces of text between characters for which isSeparator holds.
template <class Separator>
std::vector<std::string> Pieces(const std::string& text, Separator isSeparator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (isSeparator(c)) {
            // Adjacent separators yield no empty piece, so a trailing ";" or a line break after
            // one adds no row.
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no separator after it.
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

long CountColumns(const std::string& row) {
    return static_cast<long>(std::count(row.begin(), row.end(), ',')) + 1;
}

} // namespace

Eigen::MatrixXd ParseMatrixText(const std::string& text) {
    // Used only in the error message, with one matrix row per line.
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), ';', '\n');
    std::string work;
    // Blanks go first, so that only row breaks remain as white space: "1, 2; 3, 4" becomes "1,2
    // 3,4".
    for (char c : text)
        if (c != ' ')
            work += c == ';' ? ' ' : c;

    const std::vector<std::string> rows = Pieces(work, IsSpace);
    if (rows.empty())
        throw std::runtime_error("empty matrix!");
    const long columns = CountColumns(rows[0]);
    Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(rows.size()),
                                                   static_cast<Eigen::Index>(columns));
    for (size_t r = 0; r < rows.size(); ++r) {
        const long count = CountColumns(rows[r]);
        if (count != columns)
            throw std::logic_error("malformed matrix: \n" + shown + "\nrow:" + std::to_string(r) +
                                   " should have: " + std::to_string(columns) +
                                   " columns, has: " + std::to_string(count));
        // A row of c commas has at most c + 1 cells, so k stays below the column count.
        const std::vector<std::string> cells = Pieces(rows[r], [](char c) { return c == ','; });
        // The row "1,,3" has three columns but two cells, so it is stored as 1, 3, 0.
        for (size_t k = 0; k < cells.size(); ++k)
            matrix(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)) =
                WholeStringToDouble(cells[k]);
    }
    return matrix;
}

Eigen::MatrixXd ReadMatrixParameter(ISimObjectCreator* creator, const std::string& parameter,
                                    const std::string& text) {
    try {
        return ParseMatrixText(text);
    } catch (const std::invalid_argument&) {
        creator->RaiseParameterError(parameter,
                                     "Every value must be a number, got \"" + text + "\"");
    } catch (const std::out_of_range&) {
        creator->RaiseParameterError(parameter, "A value lies beyond the range of a double in \"" +
                                                    text + "\"");
    }
    // Reached only if RaiseParameterError returns; the result is then a 0 x 0 matrix.
    return {};
}

} // namespace baselib
