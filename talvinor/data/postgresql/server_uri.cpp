/*
 * Turns a connection URI into the keywords and values that libpq connects with, and notes beside
 * them which files, socket folders and TCP ports they lead to. libpq parses the URI; then missing
 * options are filled in, hosts and ports are checked and host names are resolved. Resolved
 * addresses are written back into the options, so connecting later uses the addresses found here
 * instead of looking the names up again. Keywords and values are parallel lists, and both reading
 * and connecting rely on their equal length.
 */
#include "data/postgresql/server_uri.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace talvinor {
namespace {

// Places that cannot exist ("/dev/null" is no folder): libpq takes them as
// files it does not find and goes on without them.
constexpr std::string_view kNoFile = "/dev/null/";
// Where libpq finds a server's socket when the URI gives no host.
constexpr std::string_view kDefaultSocketFolder = "/var/run/postgresql";
constexpr std::uint16_t kDefaultPort = 5432;

struct TOptionsFree {
  void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};

// Keeps empty items, because positions match hosts with ports and addresses: "a,,b" gives three
// items and "a," gives two. An empty list gives one empty item, so the result has at least one
// element.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  while (true) {
    const std::size_t comma = list.find(',');
    items.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    list.remove_prefix(comma + 1);
  }
}

std::string JoinList(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += ',';
    list += items[i];
  }
  return list;
}

bool IsNumericAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The first address of a host name, as text; nullopt when it has none.
std::optional<std::string> ResolveHost(const std::string& host) {
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are welcome; naming the socket type keeps an address from being
  // listed once per type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  const void* address = nullptr;
  if (found->ai_family == AF_INET) address = &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  if (found->ai_family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr;
  // address points into the list that getaddrinfo allocated, so the text is made before the list
  // is freed.
  const bool ok = address != nullptr && inet_ntop(found->ai_family, address, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  if (!ok) return std::nullopt;
  return std::string(text);
}

// Looks options up by keyword in the address it refers to, which must outlive it. Set replaces a
// value in place or appends to both lists at once, so a keyword is not doubled and the lists stay
// aligned.
class TOptionList {
 public:
  explicit TOptionList(TServerAddress& address) : address_(address) {}
  std::optional<std::string> Get(std::string_view keyword) const {
    for (std::size_t i = 0; i < address_.keywords.size(); ++i) {
      if (address_.keywords[i] == keyword) return address_.values[i];
    }
    return std::nullopt;
  }
  void Set(std::string_view keyword, std::string value) {
    for (std::size_t i = 0; i < address_.keywords.size(); ++i) {
      if (address_.keywords[i] == keyword) {
        address_.values[i] = std::move(value);
        return;
      }
    }
    address_.keywords.emplace_back(keyword);
    address_.values.push_back(std::move(value));
  }
  // An option given with an empty value counts as not given and is replaced too.
  void Default(std::string_view keyword, std::string value) {
    const std::optional<std::string> given = Get(keyword);
    if (!given || given->empty()) Set(keyword, std::move(value));
  }

 private:
  TServerAddress& address_;
};

void AddOnce(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

TServerAddress ReadServerUri(std::string_view uri, const TEngineContext& context) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, TOptionsFree> options(PQconninfoParse(std::string(uri).c_str(), &error));
  if (!options) {
    // libpq allocates the error text, so it is copied and then freed with PQfreemem. When there is
    // no text, memory ran out.
    std::string reason = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    ThrowEngineError("The connection URI cannot be read: " + reason, context);
  }
  TServerAddress address;
  for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
    // Parsing lists every option libpq knows, with a null value for those the URI leaves out.
    if (option->val == nullptr) continue;
    address.keywords.emplace_back(option->keyword);
    address.values.emplace_back(option->val);
  }
  TOptionList list(address);
  // Without a user libpq would fall back on its environment or the name of the operating system's
  // user.
  const std::optional<std::string> user = list.Get("user");
  if (!user || user->empty()) ThrowEngineError("The connection URI names no user", context);

  TServerReach& reach = address.reach;
  if (const std::optional<std::string> service = list.Get("service"); service && !service->empty()) {
    const char* file = std::getenv("PGSERVICEFILE");
    if (file == nullptr || *file == '\0') {
      ThrowEngineError("The connection URI names a service, but PGSERVICEFILE names no service file", context);
    }
    AddOnce(reach.readable_files, file);
  }
  // Once these are set, environment variables such as PGSSLMODE no longer decide them, as libpq
  // consults those only for options left out.
  list.Default("gssencmode", "disable");
  list.Default("sslmode", "prefer");
  list.Default("connect_timeout", std::to_string(kDefaultConnectSeconds));
  for (const std::string_view file : {"passfile", "sslcert", "sslkey", "sslrootcert", "sslcrl"}) {
    const std::optional<std::string> given = list.Get(file);
    if (given && !given->empty()) {
      AddOnce(reach.readable_files, *given);
    } else {
      // Left unset, these options would make libpq look in its default places, such as the home
      // folder. A missing sslcert becomes "/dev/null/sslcert".
      list.Set(file, std::string(kNoFile) + std::string(file));
    }
  }

  // The hosts: socket folders, addresses, or names resolved now.
  std::vector<std::string> hosts = SplitList(list.Get("host").value_or(""));
  std::vector<std::string> addresses;
  if (const std::optional<std::string> given = list.Get("hostaddr"); given && !given->empty()) {
    addresses = SplitList(*given);
  }
  // Hosts and addresses pair up by position, so two hosts with one address are refused. Addresses
  // without a host are allowed, which the single empty host stands for.
  if (!addresses.empty() && addresses.size() != hosts.size() && !(hosts.size() == 1 && hosts[0].empty())) {
    ThrowEngineError("The connection URI gives " + std::to_string(hosts.size()) + " hosts and " +
                         std::to_string(addresses.size()) + " host addresses",
                     context);
  }
  // One empty host per address, so the loop below walks over all the addresses.
  if (hosts.size() == 1 && hosts[0].empty() && !addresses.empty()) hosts.assign(addresses.size(), "");
  // Gives each host an address slot, empty when the URI gave none, so addresses[i] is valid
  // throughout the loop.
  addresses.resize(hosts.size());
  const std::vector<std::string> ports = SplitList(list.Get("port").value_or(""));
  // A single port serves all the hosts; otherwise each host needs its own. No port at all is one
  // empty item and becomes the default port.
  if (ports.size() != 1 && ports.size() != hosts.size()) {
    ThrowEngineError("The connection URI gives " + std::to_string(hosts.size()) + " hosts and " +
                         std::to_string(ports.size()) + " ports",
                     context);
  }
  bool pinned = false;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string& port_text = ports.size() == 1 ? ports[0] : ports[i];
    std::uint16_t port = kDefaultPort;
    if (!port_text.empty()) {
      char* end = nullptr;
      const long value = std::strtol(port_text.c_str(), &end, 10);
      // The range is checked before the cast, which would turn 65536 into 0. "5432x" fails on the
      // character left over.
      if (*end != '\0' || value < 1 || value > 65535) {
        ThrowEngineError("The connection URI gives the port '" + port_text + "', which is no port", context);
      }
      port = static_cast<std::uint16_t>(value);
    }
    const std::string& host = hosts[i];
    // Without an address, an empty host or one that begins with a slash means a Unix socket. Its
    // address slot stays empty and its port is not listed as a TCP port.
    if (addresses[i].empty() && (host.empty() || host.front() == '/')) {
      AddOnce(reach.socket_folders, host.empty() ? std::string(kDefaultSocketFolder) : host);
      continue;
    }
    // Only names are looked up; an address given in the URI, or a host that is itself numeric, is
    // taken as it stands. One name that cannot be resolved fails the whole URI, even when other
    // hosts are given.
    if (addresses[i].empty() && !IsNumericAddress(host)) {
      const std::optional<std::string> resolved = ResolveHost(host);
      if (!resolved) ThrowEngineError("The database server's host name '" + host + "' cannot be resolved", context);
      addresses[i] = *resolved;
      pinned = true;
    }
    if (std::find(reach.tcp_ports.begin(), reach.tcp_ports.end(), port) == reach.tcp_ports.end()) {
      reach.tcp_ports.push_back(port);
    }
  }
  if (pinned) list.Set("hostaddr", JoinList(addresses));
  return address;
}

// Blocks until a host accepts or all have failed. The caller owns the connection and must close it
// with PQfinish even when it failed; null means that memory ran out.
pg_conn* ConnectToServers(const TServerAddress& address) {
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (std::size_t i = 0; i < address.keywords.size(); ++i) {
    keywords.push_back(address.keywords[i].c_str());
    values.push_back(address.values[i].c_str());
  }
  // libpq finds the end of the lists by the null keyword.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The closing 0 makes libpq take dbname as a plain name, not as a further connection string that
  // could override the options above.
  return PQconnectdbParams(keywords.data(), values.data(), 0);
}

}  // namespace talvinor
