/*
 * Settles which source hands a session its connections: the installed one, or else a shared source
 * that makes a new connection on each call. Statements prepared through the result use the kept
 * pool when the connection has one.
 */
#include "data/internal/connection_source.h"

#include "data/internal/kept_state.h"

namespace talvinor {
namespace {

class TNewConnections final : public TConnectionSource {
 public:
  TSessionConnection Connect(const std::string& path, const TEngineContext& context,
                             const std::optional<TFileStatus>& known) override {
    return {std::make_shared<TConnection>(path, context, known), nullptr, nullptr};
  }
};

TConnectionSource* program_source = nullptr;

}  // namespace

TStatement TSessionConnection::Prepare(std::string_view sql, TEngineContext context) const {
  return connection->Prepare(sql, std::move(context), kept != nullptr ? &kept->Statements() : nullptr);
}

TConnectionSource& NewConnections() noexcept {
  // Built on the first call, so it is ready even for a caller that runs during static
  // initialization.
  static TNewConnections source;
  return source;
}

TConnectionSource& ProgramConnectionSource() noexcept {
  return program_source != nullptr ? *program_source : NewConnections();
}

void InstallConnectionSource(TConnectionSource& source) noexcept { program_source = &source; }

}  // namespace talvinor
