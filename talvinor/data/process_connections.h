#pragma once
// What the program says, once, about how this process uses its databases:
// only reading them, and keeping its connections between requests when it
// serves many.
namespace talvinor {

// For a process that only reads its databases (the program, not a test that
// builds them): from the next connection on, every file the engine opens in
// this process is opened without waiting (O_NONBLOCK) and never for writing
// or creating, the engine's own temporary files excepted. A FIFO or a WAL
// database put in place after the connection's checks, or a FIFO where the
// engine looks for a journal, then fails at once instead of hanging or
// writing beside the database.
void UseReadOnlyEngineFiles() noexcept;

// From now on, sessions made in this process take their connections from a
// keeper, which keeps them open between requests (the engine's parsed schema
// and the file's pages then outlive a request, while each request still
// reads its own snapshot of the file). A process that serves one request
// never calls it. Out of memory, nothing is kept.
void KeepConnectionsBetweenRequests() noexcept;

// Ends the read snapshot of every connection used by the request that has
// just been answered, whose datasets and statements must all be gone by then.
// A connection whose snapshot does not end, or that someone still holds, is
// closed instead of kept. Never throws; does nothing when nothing is kept.
void EndRequestSnapshots() noexcept;

// Closes every kept connection and ends the keeping: sessions made from now
// on open connections of their own again (at the end of the process, while
// the engine's memory is still there).
void CloseKeptConnections() noexcept;

}  // namespace talvinor
