#pragma once
// Components that make a page for an action item.
#include <string>

namespace talvinor {

class TCustomWebDispatcher;

// Base of every content producer. An action item bound to a producer makes
// Content() the body of the answer. A producer belongs to a web module (its
// dispatcher), through which it reaches the request being served.
class TCustomContentProducer {
 public:
  // dispatcher is borrowed and may be null for a producer that needs no
  // request; it must outlive the producer.
  explicit TCustomContentProducer(TCustomWebDispatcher* dispatcher = nullptr) noexcept : dispatcher_(dispatcher) {}
  TCustomContentProducer(const TCustomContentProducer&) = delete;
  TCustomContentProducer& operator=(const TCustomContentProducer&) = delete;
  virtual ~TCustomContentProducer() = default;

  // The page this producer makes. Throws whatever making it throws.
  virtual std::string Content() = 0;

  // The web module this producer belongs to, or null. Its Request() and
  // Response() are the current ones while it dispatches.
  TCustomWebDispatcher* Dispatcher() const noexcept { return dispatcher_; }

 private:
  TCustomWebDispatcher* dispatcher_;
};

}  // namespace talvinor
