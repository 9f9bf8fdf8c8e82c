#pragma once

// The media libraries log lines whose words are fixed: people and tools that read the log search for
// these exact texts, so they are neither reworded nor translated. Lines written from now on
// are English and stay at their call site.
namespace vantrel::LibraryLogLines {

inline constexpr const char* scanFailed = "thư viện: quét lỗi — %1";
inline constexpr const char* deleteFailed = "thư viện: xoá lỗi — %1";

} // namespace vantrel::LibraryLogLines
