#pragma once

#include <string>
#include <string_view>

namespace Pelmo::Sandbox {

// The service's help page for adding a printer (on its web host).
inline constexpr std::string_view kHelpPagePath = "/help/add-printer-mac.html";
// The open platform's QR-connect page (on its host).
inline constexpr std::string_view kQrConnectPath = "/connect/qrconnect";

std::string helpPage();

// A state the QR stand-in hands back: 1 to 128 letters, digits, "-" or "_". The client sends
// 32 hex digits; anything else is not reflected into a page or a link.
bool isHandBackState(std::string_view state);

// What stands in for the QR code: the callback address the service's redirect page would hand
// the program after a scan, "pelmo://login?code=<code>&state=<state>", as a link, as text to
// copy, and how to hand it over by a second start. `state` must pass isHandBackState.
std::string qrStandInPage(std::string_view code, std::string_view state);

// A page that says why the stand-in has no link to offer.
std::string qrRefusalPage(std::string_view reason);

// Every character that means something in HTML text or a quoted attribute, as an entity.
std::string htmlEscaped(std::string_view text);

} // namespace Pelmo::Sandbox
