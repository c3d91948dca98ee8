/*
 * Checks how a macOS version string becomes a display name, and which strings are rejected.
 */
#include "Services/OsHelper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

using Pelmo::Services::OsHelper;

TEST(OsHelper, MacOsNamesFromVersions) {
    // The patch number plays no part in finding a name: "10.11.6" gives El Capitan. From 11 to 14
    // the major number decides, while for 15 just minor version 3 has a name here. An unlisted
    // version falls back to "macOS" plus the full text, and text without a dot comes back
    // unchanged.
    const std::vector<std::pair<const char*, const char*>> table = {
        {"10.9", "macOS 10.9"},
        {"10.10", "Yosemite"},
        {"10.11.6", "El Capitan"},
        {"10.12", "Sierra"},
        {"10.13.6", "High Sierra"},
        {"10.14", "Mojave"},
        {"10.15.7", "Catalina"},
        {"10.16", "macOS 10.16"},
        {"11.7.10", "Big Sur"},
        {"12.0", "Monterey"},
        {"13.6.1", "Ventura"},
        {"14.7.2", "Sonoma"},
        {"15.3", "Sequoia"},
        {"15.3.1", "Sequoia"},
        {"15.0", "macOS 15.0"},
        {"15.1.1", "macOS 15.1.1"},
        {"15.4", "macOS 15.4"},
        {"16.0", "macOS 16.0"},
        {"15", "15"},
        {"", ""},
        {"Sonoma", "Sonoma"},
    };
    for (const auto& [version, name] : table) {
        SCOPED_TRACE(version);
        EXPECT_EQ(OsHelper::GetMacOsNameFromVersion(QString::fromUtf8(version)), QString::fromUtf8(name));
    }
}

TEST(OsHelper, NonNumericPartsFail) {
    // Once there is a dot, both parts must be numbers. "15." and ".3" fail on an empty part, and
    // 99999999999 does not fit in 32 bits.
    for (const char* version : {"15.x", "x.3", "15.", ".3", "99999999999.1"}) {
        SCOPED_TRACE(version);
        EXPECT_THROW(OsHelper::GetMacOsNameFromVersion(QString::fromUtf8(version)), std::invalid_argument);
    }
}
