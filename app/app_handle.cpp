/*
 * Hands out the managed state, ending the process instead of returning a null reference when the
 * setup step has not registered it yet.
 */
#include "app/app_handle.hpp"

#include "core/base/fatal.hpp"

namespace tavex::app {

Shared& AppHandle::state() const {
  if (!shared_) fatal("state() called before manage() for tavex::Shared");
  return *shared_;
}

}  // namespace tavex::app
