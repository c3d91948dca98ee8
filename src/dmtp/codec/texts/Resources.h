#pragma once

#include <string>
#include <vector>

namespace pelmo::dmtp {

// The message texts of the socket layer, the core utilities and the protocol, each in
// Simplified Chinese and English; the language is the process-wide UiLanguage, read at
// every lookup.
enum class SocketResource {
    ClientNotConnected,
    DisposeClose,
    IncompleteDataTransmission,
    PollingBegin,
    PollingEnd,
    PollingWillEnd,
    RemoteDisconnects,
    SocketHaveToConnected,
    UnableToObtainEndpoint,
};

enum class CoreResource {
    AdapterAlreadyUsed,
    ArgumentIsNull,
    ConfigIsNull,
    Default,
    FileOnlyWrittenTo,
    FileReadOnly,
    InvalidEnum,
    NotFindPublicConstructor,
    ObjectDisposed,
    OperationCanceled,
    OperationOvertime,
    OperationSuccessful,
    PluginIsNull,
    ResultToString,
    StreamNotFind,
    StreamReferencing,
    UnknownError,
    ValueLessThan,
    ValueMoreThan,
};

enum class DmtpResource {
    RemoteRefuse,
};

// The text in the current language; with arguments, its placeholders filled in order.
std::string SocketText(SocketResource key, const std::vector<std::string>& arguments = {});
std::string CoreText(CoreResource key, const std::vector<std::string>& arguments = {});
std::string DmtpText(DmtpResource key, const std::vector<std::string>& arguments = {});

} // namespace pelmo::dmtp
