/*
 * Reads the input file of a branched cable network into one record per cable plus a flat list of
 * node pairs. The general section comes first, because its counts bound the later checks and its
 * values become defaults for the cables. Each cable section is then matched by name and order,
 * read over a copy of those defaults, checked and appended. Problems are reported through the
 * creator's RaiseError with the file, section or cable concerned.
 */
#include "cables/CableFile.h"

#include "ISimObjectCreator.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "XmlInputFile.h"

#include <algorithm>

namespace {

const std::string kQm = "\"";

// 0 <= node < numNodes, or the error naming the label and the network.
void CheckNode(ISimObjectCreator* creator, const std::string& network, int numNodes, int node,
               const std::string& label) {
    // With 5 nodes the legal numbers are 0 to 4.
    if (node >= 0 && node < numNodes)
        return;
    // The first letter is left off so that the text can open a sentence or follow a label, as in
    // "Node number 1 of element 3, node number 7 specified in the cable".
    const std::string what = "ode number " + IntToString(node) + " specified in the cable " + kQm +
                             network + kQm + " has been given an illegal value.";
    creator->RaiseError(label.empty() ? "N" + what : label + ", n" + what);
}

// An attribute outside its range, named with its section and the file.
void CheckRange(ISimObjectCreator* creator, const std::string& path, const XmlSectionPath& section,
                const char* attribute, long value, long least, long most) {
    // Both limits are legal values themselves.
    if (value >= least && value <= most)
        return;
    creator->RaiseError("Attribute " + kQm + attribute + kQm + " in section " + section.ToString() +
                        " in file " + kQm + path + kQm + " must be from " + std::to_string(least) +
                        " to " + std::to_string(most) + ", got " + std::to_string(value) + ".");
}

} // namespace

CableFileContents ReadCableFile(ISimObjectCreator* creator, const std::string& objectName) {
    std::string fileName;
    creator->GetString("File", &fileName);
    XmlInputFile file(creator, fileName, creator->GetOrganizerString());
    CableFileContents c;
    c.path = file.FilePath();

    const XmlSectionPath general("BranchedCable", "General");
    file.ReadInt("NumNodes", &c.NumNodes, general);
    file.ReadInt("NumCables", &c.NumCables, general);
    file.ReadIntDefault("NumCableFaces", &c.NumCableFaces, 6, general);
    file.ReadInt("NumExternalConnections", &c.NumExternalConnections, general);
    file.ReadDoubleDefault("FluidRho", &c.FluidRho, kSeaWaterDensity, general);
    file.ReadDoubleDefault("NumericalDamping", &c.NumericalDamping, 1, general);
    file.ReadDoubleDefault("MaxStepLength", &c.MaxStepLength, 1e-10, general);
    file.ReadDoubleDefault("MaxAcceleration", &c.MaxAcceleration, 1e10, general);
    file.ReadDoubleDefault("AdaptationPeriod", &c.AdaptationPeriod, 0, general);
    file.ReadDoubleDefault("StepSafetyFactor", &c.StepSafetyFactor, 50, general);
    file.ReadDoubleDefault("DrawScale", &c.DrawScale, 1, general);
    file.ReadDoubleDefault("MaxLengthChangeSpeed", &c.MaxLengthChangeSpeed, 20, general);
    file.ReadDoubleDefault("StepSafetyFactor", &c.StepSafetyFactor, 50, general);
    // The counts are checked before they drive a loop or are compared with the number of sections.
    CheckRange(creator, c.path, general, "NumNodes", c.NumNodes, 1, kMaxCableNodes);
    CheckRange(creator, c.path, general, "NumCables", c.NumCables, 0, kMaxCables);
    CheckRange(creator, c.path, general, "NumCableFaces", c.NumCableFaces, 1, kMaxCableFaces);
    // More connections than nodes fail the node check below, naming the first missing node.
    CheckRange(creator, c.path, general, "NumExternalConnections", c.NumExternalConnections, 0,
               kMaxCableNodes);

    // External connections take the lowest node numbers: with 5 nodes and 2 connections, nodes 0
    // and 1 are external and 3 are free. With 7 connections the loop below reports node 5 first.
    c.freeNodes = c.NumNodes - c.NumExternalConnections;
    for (int i = 0; i < c.NumExternalConnections; ++i)
        CheckNode(creator, objectName, c.NumNodes, i, "Node number " + IntToString(i));

    // Holds what the cables inherit from the general section. MaxStepLength and StepSafetyFactor
    // are not read again per cable, so they are the same throughout the network; the other fields
    // set here serve as defaults that a cable can override.
    CableElementRecord prototype;
    prototype.MaxStepLength = c.MaxStepLength;
    prototype.StepSafetyFactor = c.StepSafetyFactor;
    prototype.AdaptationPeriod = c.AdaptationPeriod;
    prototype.DrawScale = c.DrawScale;
    prototype.NumCableFaces = c.NumCableFaces;

    std::vector<std::string> children;
    const std::string where = " in the " + kQm + "BranchedCable" + kQm + " section";
    if (!file.GetChildNames(&children, XmlSectionPath("BranchedCable", "CableElements")))
        creator->RaiseError("The section " + kQm + "CableElements" + kQm + where +
                            " was not found in input file " + kQm + c.path + kQm + ".");
    // The storage is sized by NumCables: more sections would not fit, fewer would leave
    // cables unset.
    if (static_cast<int>(children.size()) != c.NumCables)
        creator->RaiseError("The section " + kQm + "CableElements" + kQm + where +
                            " in input file " + kQm + c.path + kQm + " holds " +
                            IntToString(static_cast<int>(children.size())) + " elements, but " +
                            kQm + "NumCables" + kQm + " is " + IntToString(c.NumCables) + ".");
    // Two entries per cable: cable i has its first node at 2 i and its second at 2 i + 1.
    c.nodes.assign(2 * children.size(), 0);
    // Running total over the cables, since many cables that are each within their own limit can
    // still exceed the network's.
    long elements = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        // Section names count from 1 while the indices count from 0, so children[0] must be El1.
        // The order in the file matters too: El2 ahead of El1 is refused at the first section.
        const int k = static_cast<int>(i) + 1;
        const std::string section = "El" + IntToString(k);
        if (children[i] != section)
            creator->RaiseError(
                "The section " + kQm + "CableElements" + kQm + where + " in input file " + kQm +
                c.path + kQm + " is expected to contain elements named sequentially from " + kQm +
                "El1" + kQm + ". Could not locate element " + kQm + section + kQm + ".");
        const XmlSectionPath path("BranchedCable", "CableElements", section);
        int* pair = &c.nodes[2 * i];
        file.ReadIntArray("NodeConnections", pair, 2, path);
        for (int end = 0; end < 2; ++end)
            CheckNode(creator, objectName, c.NumNodes, pair[end],
                      "Node number " + IntToString(end) + " of element " + IntToString(k));

        // A fresh copy for each cable, so that a value set in one section does not carry over to
        // the next.
        CableElementRecord r = prototype;
        // The section suffix keeps the names within a network distinct, which the cable relies on
        // when it names its scene objects.
        r.name = objectName + section;
        file.ReadIntDefault("NumElements", &r.NumElements, 1, path);
        file.ReadDoubleDefault("Density", &r.Density, 1100, path);
        // Damping and acceleration limit fall back directly to the general values, without going
        // through the prototype.
        file.ReadDoubleDefault("NumericalDamping", &r.NumericalDamping, c.NumericalDamping, path);
        file.ReadDoubleDefault("D", &r.D, 0.01, path);
        file.ReadDoubleDefault("E", &r.E, 1e9, path);
        file.ReadDoubleDefault("DampingRatio", &r.DampingRatio, 1, path);
        file.ReadDoubleDefault("FluidRho", &r.FluidRho, kSeaWaterDensity, path);
        file.ReadDoubleDefault("MaxTension", &r.MaxTension, 1e10, path);
        file.ReadDoubleDefault("MaxAcceleration", &r.MaxAcceleration, c.MaxAcceleration, path);
        file.ReadDoubleDefault("MeanTension", &r.MeanTension, 0, path);
        file.ReadDoubleDefault("AdaptationPeriod", &r.AdaptationPeriod, prototype.AdaptationPeriod,
                               path);
        file.ReadStringDefault("MaterialName", &r.MaterialName, "Trawl/SteelWire", path);
        file.ReadIntDefault("NumCableFaces", &r.NumCableFaces, prototype.NumCableFaces, path);
        file.ReadDoubleDefault("DrawScale", &r.DrawScale, prototype.DrawScale, path);
        // A cable of no elements is refused by the cable itself.
        if (r.NumElements > kMaxCableElements)
            CheckRange(creator, c.path, path, "NumElements", r.NumElements, 1, kMaxCableElements);
        // A negative count adds nothing, so it cannot hide the elements of other cables: -5 and 10
        // make 10.
        elements += std::max(r.NumElements, 0);
        // Tested inside the loop, so the message names the cable at which the total passes the
        // limit.
        if (elements > kMaxNetworkElements)
            creator->RaiseError("The cables of input file " + kQm + c.path + kQm + " up to " + kQm +
                                section + kQm + " hold " + std::to_string(elements) +
                                " elements, more than the " + std::to_string(kMaxNetworkElements) +
                                " allowed.");
        // Checked again here because a cable can override the general value that was checked
        // above.
        CheckRange(creator, c.path, path, "NumCableFaces", r.NumCableFaces, 1, kMaxCableFaces);
        // Appended in file order, which keeps cables[i] in step with its node pair at 2 i.
        c.cables.push_back(r);
    }
    return c;
}
