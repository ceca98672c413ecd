#pragma once
// Binding a component's event to a handler method of the module that owns it.
#include <utility>

namespace talvinor {

// A callable that forwards its arguments to owner->*Method; assign it to any
// event whose signature the method takes, e.g.
//   .OnHTMLTag = BindEvent<&TCustomerInfoModule::RootHTMLTag>(this)
// It holds only the owner pointer, so the owner must outlive the event.
template <auto Method, class Owner>
auto BindEvent(Owner* owner) noexcept {
  return [owner](auto&&... args) -> decltype(auto) { return (owner->*Method)(std::forward<decltype(args)>(args)...); };
}

}  // namespace talvinor
