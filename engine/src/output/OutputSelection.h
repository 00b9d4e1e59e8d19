#pragma once

#include <map>
#include <string>
#include <vector>

class CPrintDuringExec;

// One column group of the results file: a state block or an output port of one object.
struct OutputSelectionEntry {
    std::string objectName;
    std::string elementName;
    int width = 0;
    int firstStateIndex = -1; // -1 for a port entry
};

// What the selection text can name: every object in input order with its state blocks
// and output ports.
struct OutputCatalog {
    struct StateBlock {
        int count = 0;
        int firstIndex = 0;
    };
    struct Object {
        std::string name;
        std::string className;
        std::map<std::string, StateBlock> states;
        std::map<std::string, int> ports; // name -> width
    };
    std::vector<Object> objects;
};

// Evaluates a FILEOUTPUT text, for example
//   union(objects.Math/Gain:port.y,minus(object.Body:all,object.Body:state.q))
// into column groups: objects in input order, their elements in ascending name order, a
// state block before an output port of the same name. Errors are raised through the
// logger.
std::vector<OutputSelectionEntry> EvaluateOutputSelection(const std::string& text,
                                                          const OutputCatalog& catalog,
                                                          CPrintDuringExec* logger);
