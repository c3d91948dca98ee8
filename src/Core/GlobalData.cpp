/*
 * Reads both values from the current installation configuration at each call, so a configuration
 * set later is picked up.
 */
#include "Core/GlobalData.h"

#include "Services/AppConfig.h"

namespace Pelmo {

QString GlobalData::appid() {
    const auto& config = Services::AppConfig::current();
    return config ? config->wechatAppId : QString();
}

QString GlobalData::redirect_uri() {
    const auto& config = Services::AppConfig::current();
    return config ? config->wechatRedirectUri : QString();
}

} // namespace Pelmo
