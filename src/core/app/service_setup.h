#pragma once

namespace quiverly
{

// Registers the standard services in the process-wide registry. Does nothing when the registry is
// already set up.
void setupServiceLocatorWithBackend();

} // namespace quiverly
