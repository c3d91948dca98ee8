/*
 * Holds the demo data set of the fake service and turns its records into the JSON payloads of
 * replies. The find methods walk the accounts and return a pointer into that vector, or null when
 * nothing matches; such a pointer lasts only as long as the vector is neither resized nor
 * destroyed. The row and result builders work on what they are handed and keep no state.
 */
#include "SandboxData.h"

#include "LoopbackAddress.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace Pelmo::Sandbox {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// With lowerCaseNames the whole name is lowered, not just its first letter: "JobId" becomes
// "jobid" and "computerName" becomes "computername".
std::string nameOf(const char* name, bool lowerCaseNames) {
    return lowerCaseNames ? lower(name) : std::string(name);
}

} // namespace

SandboxData SandboxData::demo() {
    SandboxData data;
    // The values follow the member order of SandboxAccount, so a member added in the middle there
    // shifts all that follow here. With one company and no preToken, this account has nothing to
    // choose.
    data.accounts.push_back({"13800138000",
                             "123456",
                             123456789012,
                             "tok-1",
                             "",
                             "张三",
                             "研发",
                             {"甲公司"},
                             {{"P1", "127.0.0.1"}, {"P2", "127.0.0.2"}},
                             true});
    // Two companies make this account choose; "pre-1" stands for the sign-in until then, and
    // "tok-2" is the token of the completed one.
    data.accounts.push_back({"13900139000",
                             "123456",
                             123456789013,
                             "tok-2",
                             "pre-1",
                             "李四",
                             "市场",
                             {"甲公司", "乙公司"},
                             {{"P3", "127.0.0.3"}},
                             false});
    // The first id is 2^53 + 1: a reader that goes through a double gets 9007199254740992 and
    // would then cancel the wrong id. The three times differ in form on purpose of coverage: with
    // a T, with a space, and with a zone offset.
    data.jobs = {
        {9007199254740993, 12, "报告.pdf", "2024-05-01T10:20:30"},
        {1001, 13, "周报.docx", "2024-05-02 09:15:00"},
        {1002, 14, "合同扫描件.pdf", "2024-05-03T08:00:00+08:00"},
    };
    data.devices = {
        {42, "host-a", "192.0.2.10", "2024-05-01T10:20:30"},
        {43, "meeting-room", "192.0.2.11", "2024-05-02T16:45:00"},
    };
    return data;
}

bool SandboxData::placePrinters(const std::vector<std::string>& addresses) {
    std::size_t printers = 0;
    for (const auto& account : accounts)
        printers += account.printers.size();
    const std::set<std::string> distinct(addresses.begin(), addresses.end());
    if (addresses.size() != printers || distinct.size() != addresses.size() ||
        !std::all_of(addresses.begin(), addresses.end(), isLoopbackIPv4))
        return false;
    // Every check is done by now, so the loop can't stop halfway with some printers moved. The
    // count matched too, which keeps next within the list.
    auto next = addresses.begin();
    for (auto& account : accounts) {
        for (auto& printer : account.printers)
            printer.address = *next++;
    }
    return true;
}

// The password is not compared here; a match on the login name alone says nothing about the
// sign-in being allowed.
const SandboxAccount* SandboxData::findAccount(const std::string& loginName) const {
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&](const SandboxAccount& a) { return a.loginName == loginName; });
    return it == accounts.end() ? nullptr : &*it;
}

const SandboxAccount* SandboxData::findByToken(const std::string& token) const {
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&](const SandboxAccount& a) { return a.token == token; });
    return it == accounts.end() ? nullptr : &*it;
}

const SandboxAccount* SandboxData::findByPreToken(const std::string& preToken) const {
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&](const SandboxAccount& a) { return a.preToken == preToken; });
    // An account that has no choice to make keeps an empty preToken, so an empty argument would
    // match it; the first test rules that out.
    return preToken.empty() || it == accounts.end() ? nullptr : &*it;
}

// When several accounts have the flag, the first in order is taken.
const SandboxAccount* SandboxData::wechatAccount() const {
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [](const SandboxAccount& a) { return a.signsInByWechat; });
    return it == accounts.end() ? nullptr : &*it;
}

// Each inner pair with a text first becomes a member, and ordered_json writes them in the order
// given here.
nlohmann::ordered_json signInResult(const SandboxAccount& account, const std::string& company,
                                    bool resetPwd) {
    nlohmann::ordered_json printers = nlohmann::ordered_json::array();
    for (const auto& printer : account.printers)
        printers.push_back({{"printerName", printer.name}, {"printerIP", printer.address}});
    // The first printer is repeated in the single printerIP and printerName members beside the
    // full list. An account without printers gets empty texts there and an empty array in
    // printers.
    const SandboxPrinter first = account.printers.empty() ? SandboxPrinter{} : account.printers.front();
    return {{"userId", account.userId},  {"token", account.token},
            {"name", account.name},      {"dept", account.dept},
            {"companyName", company},    {"printerIP", first.address},
            {"printerName", first.name}, {"warn", ""},
            {"printers", printers},      {"resetPwd", resetPwd}};
}

// The token member carries the preToken here, not the account's bearer token. The companies go
// into items, while printers and resetPwd are null rather than left out, so the reply keeps those
// names.
nlohmann::ordered_json companyChoiceResult(const SandboxAccount& account, const std::string& preToken,
                                           const std::vector<std::string>& companies) {
    return {{"userId", account.userId}, {"token", preToken},  {"name", account.name}, {"dept", account.dept},
            {"companyName", ""},        {"items", companies}, {"warn", ""},           {"printers", nullptr},
            {"resetPwd", nullptr}};
}

nlohmann::ordered_json jobRows(const std::vector<SandboxJob>& jobs, bool lowerCaseNames) {
    // Starting from an explicit array makes an empty job list come out as [] and not as null.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& job : jobs)
        rows.push_back({{nameOf("Id", lowerCaseNames), job.id},
                        {nameOf("JobId", lowerCaseNames), job.jobId},
                        {nameOf("document", lowerCaseNames), job.document},
                        {nameOf("SubmitTime", lowerCaseNames), job.submitTime}});
    return rows;
}

// The ids go out as JSON integers and the times as the stored text, unparsed. Only the member
// names change with lowerCaseNames, never the values.
nlohmann::ordered_json deviceRows(const std::vector<SandboxDevice>& devices, bool lowerCaseNames) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& device : devices)
        rows.push_back({{nameOf("clientId", lowerCaseNames), device.clientId},
                        {nameOf("computerName", lowerCaseNames), device.computerName},
                        {nameOf("ip", lowerCaseNames), device.ip},
                        {nameOf("lastLoginTime", lowerCaseNames), device.lastLoginTime}});
    return rows;
}

} // namespace Pelmo::Sandbox
