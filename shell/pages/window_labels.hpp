// The labels of the program's two windows. The windows are made under these labels
// (shell/windows.cpp) and the page permission rules decide by them (permissions.cpp).
#pragma once

namespace dervalon::shell {

inline constexpr const char* workspace_label = "main";
inline constexpr const char* vault_label = "vault";

}  // namespace dervalon::shell
