#pragma once
// What the process may still do once its request is read.

namespace talvinor {

// Confines the process for the rest of its life to what handling a request
// of the customer information module needs: reading the database file that
// the alias DBDEMOS names (with the engine's journal, WAL and shared-memory
// files beside it, when they exist now), the time zone and locale data;
// writing only to the descriptors already open. What the kernel lacks is not
// applied. Throws only when memory runs out.
void ConfineToRequest();

}  // namespace talvinor
