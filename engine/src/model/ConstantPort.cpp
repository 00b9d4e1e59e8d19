/*
 * Turns the text of a constant input into numbers at construction and raises an error naming the
 * port when their count is not the port's width.
 */
#include "ConstantPort.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"

#include <algorithm>

ConstantPort::ConstantPort(int width_, std::string valueText, std::string objectName,
                           std::string portName, CPrintDuringExec* logger)
    : width(std::max(width_, 0)) {
    // One place more than the port is wide tells a list that is too long from one that fits.
    std::vector<double> read(static_cast<size_t>(width) + 1);
    // With width 3 there is room for 4: four numbers give found = 4, too many; two give found = 2,
    // too few.
    const int found = ParseDoubleArray(std::move(valueText), read.data(), width + 1);
    std::string problem;
    if (found > width)
        problem = "> contains the wrong number of elements";
    else if (found < width)
        problem = "> is incorrectly defined";
    if (!problem.empty()) {
        const std::string message =
            "Constant value for input port <" + objectName + "," + portName + problem;
        // Without a logger the same text is raised unlogged.
        if (logger != nullptr)
            logger->LogAndThrow(message);
        throw CExceptions(message);
    }
    read.resize(static_cast<size_t>(width));
    values = std::move(read);
}
