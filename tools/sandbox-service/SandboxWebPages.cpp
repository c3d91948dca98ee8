/*
 * Builds the HTML of the sandbox's web pages as strings and holds the rule for a state that may be
 * handed back. The page functions share page(), which adds the frame around a title and a body.
 * page() escapes the title but takes the body as finished HTML, so whoever puts variable text into
 * a body must pass it through htmlEscaped() first.
 */
#include "SandboxWebPages.h"

#include <algorithm>

namespace Pelmo::Sandbox {

namespace {

std::string page(std::string_view title, std::string_view body) {
    std::string text = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><meta charset=\"utf-8\"><title>";
    text += htmlEscaped(title);
    text += "</title></head>\n<body>\n";
    text += body;
    text += "</body>\n</html>\n";
    return text;
}

} // namespace

// Works in one pass over the input, so the "&" of an entity just written is not escaped again: "<"
// becomes "&lt;", not "&amp;lt;". The bytes of Chinese characters in UTF-8 match none of the cases
// and pass through unchanged.
std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool isHandBackState(std::string_view state) {
    const auto allowed = [](char c) {
        // Plain ASCII ranges keep the result independent of the locale. As "&", "=" and "%" are
        // refused, a state cannot add members to the callback address.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    };
    // An empty state needs its own test because all_of is true for an empty range. 128 characters
    // pass, 129 do not.
    return !state.empty() && state.size() <= 128 && std::all_of(state.begin(), state.end(), allowed);
}

std::string helpPage() {
    return page("在 macOS 上添加打印机",
                "<h1>在 macOS 上添加打印机</h1>\n"
                "<p>Sandbox stand-in for the service's help page.</p>\n"
                "<ol>\n"
                "<li>在客户端的“打印机”页选择打印机，点击添加，复制显示的 smb:// 地址。</li>\n"
                "<li>打开 系统设置 → 打印机与扫描仪，点击“添加打印机、扫描仪或传真…”。</li>\n"
                "<li>选择“IP”或“Windows”，粘贴地址，选择驱动后点击“添加”。</li>\n"
                "</ol>\n");
}

std::string qrStandInPage(std::string_view code, std::string_view state) {
    // Both parts are plain letters, digits, "-" and "_": nothing in them needs escaping in a URL.
    const std::string callback = "pelmo://login?code=" + std::string(code) + "&state=" + std::string(state);
    // The "&" between code and state must be an entity in HTML: "code=sandbox-wx-1&state=abc" is
    // written "code=sandbox-wx-1&amp;state=abc", and the browser turns it back when the link is
    // followed or the text copied. The same escaped form serves the link, its text and the quoted
    // input value.
    const std::string shown = htmlEscaped(callback);
    return page(
        "微信登录（sandbox）",
        "<h1>微信登录</h1>\n"
        "<p>Sandbox stand-in for the QR code: after a scan, the service's redirect page hands the "
        "program this callback address.</p>\n"
        "<p><a href=\"" +
            shown + "\">" + shown +
            "</a></p>\n"
            "<p><input readonly size=\"90\" value=\"" +
            shown +
            "\"></p>\n"
            "<ul>\n"
            "<li>URL activation: follow the link (the desktop knows the pelmo: handler once the client "
            "has started a WeChat sign-in).</li>\n"
            "<li>Instance pipe: start the program a second time with the address as its only "
            "argument.</li>\n"
            "<li>Clipboard: copy the address; the sign-in dialog reads the clipboard once a "
            "second.</li>\n"
            "</ul>\n"
            "<p>Each load of this page makes a new code; a code signs in once.</p>\n");
}

std::string qrRefusalPage(std::string_view reason) {
    // The reason is escaped here because page() inserts the body as it is.
    return page("微信登录（sandbox）", "<h1>微信登录</h1>\n<p>" + htmlEscaped(reason) + "</p>\n");
}

} // namespace Pelmo::Sandbox
