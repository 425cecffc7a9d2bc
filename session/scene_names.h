// Names of the scenes the code itself loads.
#pragma once

namespace morvelle {

inline constexpr const char* kMainRoomScene = "Morvelle_MainRoom";
inline constexpr const char* kTunnelScene = "Morvelle_Tunnel";
inline constexpr const char* kNavigationScene = "Morvelle_Navigation";
inline constexpr const char* kWebviewScene = "Morvelle_Webview";
/// The first scene of every start: it holds the login gate.
inline constexpr const char* kStartupScene = "Morvelle_Login";

}  // namespace morvelle
