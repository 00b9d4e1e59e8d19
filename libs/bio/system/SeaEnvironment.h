#pragma once

class CEnvironment;
class ISimObjectCreator;

namespace System {

// The sea environment "CSeaEnvironment", which the fish-farm structures query in every
// evaluation; a model without one is refused with the text the structures share.
CEnvironment* RequireSeaEnvironment(ISimObjectCreator* creator);

} // namespace System
