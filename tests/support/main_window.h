// What a person sees of the program's windows: captions, and the control
// identifiers the program's own resources give them.
#pragma once

#include "resource.h"

namespace testing_support {

constexpr char kMainCaption[] = "Brannoc Modem Reset Utility";
constexpr char kAboutCaption[] = "About Kelvrane";

}  // namespace testing_support
