#pragma once

namespace sayloom {

class ModelContext;

namespace EvalHarness {

// The archive as the evaluation commands read it: the store of the storage location in force,
// opened for reading only on first use (no migration, no schema stamp, no snapshot), so that a
// command never changes the file, even while the application holds it. A store that cannot be
// opened, or one of another schema version, writes the reason on standard error and ends the
// command with status 1. Main thread only.
ModelContext &readOnlyStore();

} // namespace EvalHarness

} // namespace sayloom
