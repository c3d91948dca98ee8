/*
 * Turns a status into its Chinese description through a table indexed by the enum's value, and
 * fills in the placeholders when arguments are given.
 */
#include "dmtp/codec/texts/DmtpStatus.h"

#include "dmtp/codec/texts/TextFormat.h"

#include <array>

namespace pelmo::dmtp {

namespace {

// The position is the status value: entry 11 is the text of ChannelExisted. A new status needs its
// text at its own index and a larger array size; a size beyond the list would leave null pointers
// at the end.
constexpr std::array<const char*, 30> kDescriptions{
    "未知错误",
    "操作成功",
    "操作超时",
    "用户主动取消操作。",
    "发生异常，信息：{0}。",
    "不允许路由该包，信息：{0}。",
    "未找到该公共方法，或该方法未标记为Rpc",
    "方法已被禁用",
    "函数执行异常，详细信息：{0}",
    "事件操作器异常。",
    "通道设置失败。",
    "Id为{0}的通道已存在。",
    "远程终端拒绝该操作，反馈信息：{0}。",
    "从‘{0}’创建写入流失败，信息：{1}。",
    "没有找到路径‘{0}’对应的流文件。",
    "没有找到Id为{0}的客户端。",
    "路径‘{0}’对应的流文件，仍然被‘{1}’对象应用。",
    "从‘{0}’路径加载流异常，信息：‘{1}’。",
    "目录‘{0}’已存在。",
    "文件‘{0}’已存在。",
    "文件‘{0}’不存在。",
    "目录‘{0}’不存在。",
    "名称为“{0}”的事件已存在。",
    "名称为“{0}”的事件不存在。",
    "资源句柄{0}对应的资源没有找到，可能操作已超时。",
    "还有多个资源没有完成。",
    "文件长度太长。",
    "读取文件长度错误。",
    "没有找到任何可用的目标Id。",
    "响应方不支持路由操作。",
};

} // namespace

std::string DmtpStatusExtension::GetDescription(DmtpStatus status,
                                                const std::vector<std::string>& arguments) {
    const auto index = static_cast<std::size_t>(status);
    // The enum can hold any byte, so 30 and above fall back to entry 0.
    const char* description = index < kDescriptions.size() ? kDescriptions[index] : kDescriptions[0];
    return arguments.empty() ? std::string(description) : FormatText(description, arguments);
}

} // namespace pelmo::dmtp
