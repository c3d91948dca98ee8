/*
 * Holds the library's messages in Chinese and English and returns one by key. Three public
 * functions each pair a key enum with its own table and share Lookup, which picks the language on
 * each call and fills in the placeholders when arguments are given. Enums and tables are tied only
 * by position, so an enumerator and its entry must be added, moved or removed together.
 */
#include "dmtp/codec/texts/Resources.h"

#include "dmtp/codec/texts/TextFormat.h"
#include "dmtp/codec/texts/UiLanguage.h"

#include <array>
#include <cstddef>

namespace pelmo::dmtp {

namespace {

// Both pointers refer to string literals, which live for the whole run of the program, so the
// tables own nothing.
struct Text {
    const char* chinese;
    const char* english;
};

// Indexed by the enumerators, in declaration order.
constexpr std::array<Text, 9> kSocketTexts{{
    {"客户端没有连接。", "The client is not connected."},
    {"调用Dispose主动断开。", "Call Dispose to actively disconnect."},
    {"发送数据不完全。", "Incomplete data transmission."},
    {"开始基于轮询的重新连接，间隔为{0}。", "Start polling based reconnection, with an interval of {0}."},
    {"轮询重新连接已结束", "Polling reconnection has ended"},
    {"轮询式重新连接即将退出，原因：重新连接插件已被释放",
     "Polling style reconnection is about to exit, reason: reconnection plugin has been disposed"},
    {"远程终端主动断开。", "The remote terminal actively disconnects."},
    {"新的Socket必须在连接状态。", "The new socket must be in a connected state."},
    {"无法获取终结点。", "Unable to obtain endpoint."},
}};

// Both languages of an entry take the same numbered arguments. In the entry for a released object
// {0} is the type name and {1} the HashCode text, the order in which ObjectDisposed passes them;
// renumbering a placeholder in one language would swap the values there.
constexpr std::array<Text, 19> kCoreTexts{{
    {"此适配器已被其他终端使用，请重新创建对象。",
     "This adapter is already in use by another terminal, please create a new object."},
    {"参数‘{0}’为空。", "The parameter '{0}' is empty."},
    {"配置文件为空。", "The config is empty."},
    {"默认情况。", "Default situation."},
    {"该路径’{0}‘的文件已经被加载为仅写入模式。",
     "The file at path '{0}' has been loaded in write only mode."},
    {"该路径’{0}‘的文件已经被加载为仅读取模式。",
     "The file at path '{0}' has been loaded in read only mode."},
    {"对于枚举类型：‘{0}’，设置了无效的枚举值‘{1}’。",
     "For enumeration type: '{0}', an invalid enumeration value '{1}' was set."},
    {"没有找到类型‘{0}’的公共构造函数。", "No public constructor found for type '{0}'."},
    {"类型为’{0}‘，HashCode为’{1}‘的对象实例已被释放。",
     "The object instance with type '{0}' and HashCode '{1}' has been released."},
    {"操作已被取消。", "The operation has been canceled."},
    {"操作超时。", "Operation timed out."},
    {"操作成功。", "Operation successful."},
    {"插件‘{0}’为null。，它可能在容器中缺少注册信息。",
     "Plugin '{0}' is null, it may be missing registration information in the container."},
    {"类型：{0}，信息：{1}", "Type: {0}, Information: {1}"},
    {"没有找到路径‘{0}’对应的流文件。", "No stream file corresponding to path '{0}' was found."},
    {"路径‘{0}’对应的流文件，仍然被‘{1}’对象应用。",
     "The stream file corresponding to path '{0}' is still being applied by the '{1}' object."},
    {"未知错误。", "Unknown error."},
    {"参数‘{0}’的值为’{1}‘，小于‘{2}’。",
     "The value of parameter '{0}' is' {1} ', which is less than' {2} '."},
    {"参数‘{0}’的值为’{1}‘，大于‘{2}’。",
     "The value of parameter '{0}' is' {1} ', which is greater than' {2} '."},
}};

// The Chinese text is the same as the RemoteRefuse description in DmtpStatus.cpp. The two tables
// are independent, so a change of wording has to be made in both.
constexpr std::array<Text, 1> kDmtpTexts{{
    {"远程终端拒绝该操作，反馈信息：{0}。",
     "The remote terminal refused the operation and provided feedback message: {0}."},
}};

// The table size is deduced, so one body serves tables of different lengths. A key past the end
// makes at() throw std::out_of_range, where plain indexing would read outside the array.
template <std::size_t N, typename Key>
std::string Lookup(const std::array<Text, N>& table, Key key, const std::vector<std::string>& arguments) {
    const auto& entry = table.at(static_cast<std::size_t>(key));
    // Each language other than Chinese gets the English text.
    const char* text = CurrentUiLanguage() == UiLanguage::Chinese ? entry.chinese : entry.english;
    // Without arguments the text is returned as it stands, so a marker such as {0} stays visible
    // in it.
    return arguments.empty() ? std::string(text) : FormatText(text, arguments);
}

} // namespace

std::string SocketText(SocketResource key, const std::vector<std::string>& arguments) {
    return Lookup(kSocketTexts, key, arguments);
}

std::string CoreText(CoreResource key, const std::vector<std::string>& arguments) {
    return Lookup(kCoreTexts, key, arguments);
}

std::string DmtpText(DmtpResource key, const std::vector<std::string>& arguments) {
    return Lookup(kDmtpTexts, key, arguments);
}

} // namespace pelmo::dmtp
