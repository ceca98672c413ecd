#pragma once
// Confines the calling process for the rest of its life: after Confine it can
// read its request's files, compute and write its answer, and nothing else.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace confinement {

// What connecting to database servers takes: stream sockets of the local,
// IPv4 and IPv6 families, connecting them, sending and receiving on them,
// waiting on them and setting their options.
struct TServerConnections {
  // The TCP ports that may be connected to, on any address. Where the kernel
  // has network rules (Landlock ABI 4 and later) every other port is refused
  // with EACCES; without a port no TCP connection is made at all. Where it
  // has none, the filter alone applies: any port.
  std::vector<std::uint16_t> TcpPorts;
  // The folders of the servers' socket files. Where the kernel's rules
  // govern connecting to socket files (ABIs later than 6), only those
  // beneath these folders may be connected to; elsewhere any the user may.
  std::vector<std::string> SocketFolders;
  // Files a connection reads (a service file, a password file,
  // certificates): readable as Readable's are.
  std::vector<std::string> ReadableFiles;
};

// What a confined process may still do beyond the base set of system calls
// (memory, reading and writing open descriptors, waiting on them, time,
// signals to itself, ending).
struct TAllowance {
  // Paths that may be opened for reading: a file, or a folder and everything
  // beneath it. A path that does not exist is left out (opening it then fails
  // as it would have failed anyway).
  std::vector<std::string> Readable;
  // Folders beneath which files may be opened for reading, not listed, as
  // they are when opened: a file renamed into one after the process was
  // confined (a database replaced whole) or made there later (its journal)
  // is readable too, which a rule for the file itself cannot give.
  std::vector<std::string> FilesReadableBeneath;
  // Whether files may be opened at all (read-only). A process that reads
  // nothing but its standard input says false.
  bool OpensFiles = true;
  // System calls allowed in addition, by name (a process serving several
  // requests over a listening socket adds "accept4"). Unknown names are
  // ignored.
  std::vector<std::string> ExtraCalls;
  // Connections to database servers, none when not given: without them no
  // socket can be made.
  std::optional<TServerConnections> ServerConnections;
};

// What the kernel applied; a mechanism the kernel lacks is left out and the
// process runs without it.
struct TConfinementState {
  // The seccomp filter is in force.
  bool SystemCallFilter = false;
  // The Landlock ABI version whose file access rules are in force; 0 when the
  // kernel has no Landlock (before 5.13, or not enabled) or the allowance
  // needs no file rules (it opens no file and adds no call).
  int FileAccessAbi = 0;
};

// Sets no_new_privs, then restricts file access to reading allowance.Readable
// and the files beneath allowance.FilesReadableBeneath (Landlock, where the
// kernel has it; not for an allowance that opens no file and adds no call,
// whose filter refuses all that the rules would; from ABI 4 on, TCP
// connections only to allowance.ServerConnections's ports, and binding
// none), then loads the system call filter: calls outside the allowance fail
// with EPERM, and so do opening for writing or creating, running a program,
// making a socket (but a stream socket for a server connection),
// mapping executable memory, signalling another process and making it a
// descriptor's owner. Cannot be undone. Never throws: what cannot be
// applied is not.
TConfinementState Confine(const TAllowance& allowance) noexcept;

}  // namespace confinement
