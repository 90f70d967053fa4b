// Form-encoded variables (name=value&...), as LoadVars, loadVariables and URLVariables read them.
#pragma once

#include <string>
#include <string_view>

namespace lumigrab::player::loading {

// `+` is a space, %XX a byte; a broken escape stays as it is.
std::string unescapeForm(std::string_view s);

}  // namespace lumigrab::player::loading
