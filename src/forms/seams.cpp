// Where the procedures meet the set-level forms: the tests' observer.
#include "forms/forms.h"

namespace tavix::forms {
namespace {

SeamObserver g_observer = nullptr;

}  // namespace

void observe_seams(SeamObserver observer) {
  g_observer = observer;
}

namespace detail {

void seam(const char* form) {
  if (g_observer != nullptr) g_observer(form);
}

}  // namespace detail
}  // namespace tavix::forms
