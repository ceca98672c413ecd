#include "data/server_database.h"

#include "data/internal/server_engine.h"

namespace talvinor {
namespace {

TServerEngine*& Installed() noexcept {
  static TServerEngine* engine = nullptr;
  return engine;
}

constexpr std::string_view kMask = "****";

// Appends text with the value of every password parameter of a URI's query
// (the part after '?': name=value pairs joined by '&') masked.
void AppendQueryMasked(std::string& out, std::string_view query) {
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == "password") {
      out.append(pair.substr(0, equals + 1));
      out.append(kMask);
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) return;
    out.push_back('&');
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

bool NamesServerDatabase(std::string_view value) noexcept {
  return value.starts_with("postgresql://") || value.starts_with("postgres://");
}

std::string MaskedUri(std::string_view value) {
  const std::size_t scheme_end = value.find("://");
  if (scheme_end == std::string_view::npos) return std::string(value);
  std::string out(value.substr(0, scheme_end + 3));
  std::string_view rest = value.substr(scheme_end + 3);
  // The authority runs to the first '/', '?' or '#'; its user information
  // to the last '@' in it (a password may hold '@' written as %40 only, but
  // a careless one is masked too).
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    if (const std::size_t colon = user_info.find(':'); colon != std::string_view::npos) {
      out.append(user_info.substr(0, colon + 1));
      out.append(kMask);
    } else {
      out.append(user_info);
    }
    out.append(authority.substr(at));
  } else {
    out.append(authority);
  }
  if (authority_end == std::string_view::npos) return out;
  rest.remove_prefix(authority_end);
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) {
    out.append(rest);
    return out;
  }
  out.append(rest.substr(0, question + 1));
  rest.remove_prefix(question + 1);
  const std::size_t hash = rest.find('#');
  AppendQueryMasked(out, rest.substr(0, hash));
  if (hash != std::string_view::npos) out.append(rest.substr(hash));
  return out;
}

std::optional<TServerReach> ServerDatabaseReach(std::string_view value) {
  const TServerEngine* engine = Installed();
  if (engine == nullptr) return std::nullopt;
  return engine->Reach(value);
}

void RefuseServerDatabase(const TEngineContext& context) {
  ThrowEngineError(
      "This program reads database files only; the alias names a database server, which talvinor-postgresql reads",
      context);
}

std::shared_ptr<TServerConnection> TServerEngine::Connect(std::string_view, const TEngineContext& context) {
  RefuseServerDatabase(context);
}

TServerEngine* InstalledServerEngine() noexcept { return Installed(); }

void InstallServerEngine(TServerEngine& engine) noexcept { Installed() = &engine; }

}  // namespace talvinor
