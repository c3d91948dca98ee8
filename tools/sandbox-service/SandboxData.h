#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Pelmo::Sandbox {

struct SandboxPrinter {
    std::string name;
    std::string address;
};

struct SandboxAccount {
    std::string loginName;
    std::string password;
    std::int64_t userId = 0;
    std::string token;    // the bearer token of a completed sign-in
    std::string preToken; // handed out while a company must be chosen
    std::string name;
    std::string dept;
    std::vector<std::string> companies; // two or more: the account must choose
    std::vector<SandboxPrinter> printers;
    bool signsInByWechat = false;
};

struct SandboxJob {
    std::int64_t id = 0;
    std::int32_t jobId = 0;
    std::string document;
    std::string submitTime;
};

struct SandboxDevice {
    std::int64_t clientId = 0;
    std::string computerName;
    std::string ip;
    std::string lastLoginTime;
};

// What the fake service knows: accounts, pending jobs and bound computers.
struct SandboxData {
    std::vector<SandboxAccount> accounts;
    std::vector<SandboxJob> jobs;
    std::vector<SandboxDevice> devices;

    // One account that signs in directly (13800138000 / 123456, also the WeChat account),
    // one that must choose between two companies (13900139000 / 123456), printers on
    // 127.0.0.x, three pending jobs (one with an id beyond 2^53) and two computers.
    static SandboxData demo();

    // Moves the printers, in account order (the demo's P1, P2, P3), to these addresses; false,
    // with nothing changed, unless there is one loopback IPv4 address per printer, each
    // different. A run on a machine where another run holds 127.0.0.1-3:7789 lists its own.
    bool placePrinters(const std::vector<std::string>& addresses);

    const SandboxAccount* findAccount(const std::string& loginName) const;
    const SandboxAccount* findByToken(const std::string& token) const;
    const SandboxAccount* findByPreToken(const std::string& preToken) const;
    const SandboxAccount* wechatAccount() const;
};

// The data of a sign-in reply for `account`, signed in to `company`.
nlohmann::ordered_json signInResult(const SandboxAccount& account, const std::string& company, bool resetPwd);
// The data of a sign-in reply that asks to choose one of `companies`.
nlohmann::ordered_json companyChoiceResult(const SandboxAccount& account, const std::string& preToken,
                                           const std::vector<std::string>& companies);
nlohmann::ordered_json jobRows(const std::vector<SandboxJob>& jobs, bool lowerCaseNames);
nlohmann::ordered_json deviceRows(const std::vector<SandboxDevice>& devices, bool lowerCaseNames);

} // namespace Pelmo::Sandbox
