#pragma once

// The settings store log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::AppLogLines {

inline constexpr const char* readFailedStart = "[SettingsStore] không đọc được '";
inline constexpr const char* readFailedEnd = " — dùng mặc định";
inline constexpr const char* writeFailedStart = "[SettingsStore] không ghi được '";

} // namespace vantrel::AppLogLines
